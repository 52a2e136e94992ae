#pragma once
// Each module adds its commands to the table.
#include "bridge/command_table.h"
#include "services.h"

namespace ibis {
namespace git {
void register_read_commands(bridge::CommandTable& table, Services& services);     // overview, log, file_log, status
void register_inspect_commands(bridge::CommandTable& table, Services& services);  // diffs, discovery, ignore, lfs
void register_action_commands(bridge::CommandTable& table, Services& services);   // git_action, clone_repo
}  // namespace git
namespace github {
void register_commands(bridge::CommandTable& table, Services& services);
}
namespace terminal {
void register_commands(bridge::CommandTable& table, Services& services);
}
namespace update {
void register_commands(bridge::CommandTable& table, Services& services);
}
namespace system {
void register_commands(bridge::CommandTable& table, Services& services);
}
}  // namespace ibis
