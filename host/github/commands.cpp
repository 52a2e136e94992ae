#include "modules.h"

namespace ibis::github {

void register_commands(bridge::CommandTable& /*table*/, Services& /*services*/) {}

}  // namespace ibis::github
