#include "modules.h"

namespace ibis::terminal {

void register_commands(bridge::CommandTable& /*table*/, Services& /*services*/) {}

}  // namespace ibis::terminal
