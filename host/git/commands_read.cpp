#include "modules.h"

namespace ibis::git {

void register_read_commands(bridge::CommandTable& /*table*/, Services& /*services*/) {}

}  // namespace ibis::git
