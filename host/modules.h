#pragma once
// Each module adds its commands to the table.
#include "bridge/command_table.h"
#include "services.h"

namespace ibis {
namespace git {
// overview, log, status, diffs, commit details, discovery, LFS: reading only
void register_query_commands(bridge::CommandTable& table, Services& services);
// git_action, clone_repo, trust_repo, ignore_paths: changing repositories, configuration or files
void register_change_commands(bridge::CommandTable& table, Services& services);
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
