#include "modules.h"

namespace ibis::update {

void register_commands(bridge::CommandTable& /*table*/, Services& /*services*/) {}

}  // namespace ibis::update
