#include "modules.h"

namespace ibis::system {

void register_commands(bridge::CommandTable& /*table*/, Services& /*services*/) {}

}  // namespace ibis::system
