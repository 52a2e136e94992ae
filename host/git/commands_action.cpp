#include "modules.h"

namespace ibis::git {

void register_action_commands(bridge::CommandTable& /*table*/, Services& /*services*/) {}

}  // namespace ibis::git
