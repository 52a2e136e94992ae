#pragma once
// The update commands: checking the feed and installing a newer version.
#include "bridge/command_table.h"
#include "bridge/services.h"

namespace ibis::update {

void register_commands(bridge::CommandTable& table, Services& services);

}  // namespace ibis::update
