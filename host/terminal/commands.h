#pragma once
// The terminal commands: shells on pseudo-terminals, opened, written, resized and closed.
#include "bridge/command_table.h"
#include "bridge/services.h"

namespace ibis::terminal {

void register_commands(bridge::CommandTable& table, Services& services);

}  // namespace ibis::terminal
