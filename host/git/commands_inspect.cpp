#include "modules.h"

namespace ibis::git {

void register_inspect_commands(bridge::CommandTable& /*table*/, Services& /*services*/) {}

}  // namespace ibis::git
