// The only place that sees the built-in OAuth application (generated into the build folder).
#include "github/built_in_app.h"
#include "github/signin.h"

namespace ibis::github {

OAuthApp built_in_app() { return {built_in::kClientId, built_in::kClientSecret}; }

}  // namespace ibis::github
