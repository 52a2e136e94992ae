#pragma once
// The repository commands, in two tables' worth: reading, and changing.
#include "bridge/command_table.h"
#include "bridge/services.h"

namespace ibis::git {

// overview, log, status, diffs, commit details, discovery, LFS: reading only
void register_query_commands(bridge::CommandTable& table, Services& services);
// git_action, clone_repo, trust_repo, ignore_paths: changing repositories, configuration or files
void register_change_commands(bridge::CommandTable& table, Services& services);

}  // namespace ibis::git
