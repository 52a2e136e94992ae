#pragma once
// The commands that ask the desktop about itself (the accent colour).
#include "bridge/command_table.h"
#include "bridge/services.h"

namespace ibis::system {

void register_commands(bridge::CommandTable& table, Services& services);

}  // namespace ibis::system
