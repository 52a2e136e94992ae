#pragma once
// clone_repo: a new working copy at a folder the user chose, with git's progress streamed as for
// git_action. git runs in the destination's parent folder; the host creates and removes nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/channel.h"
#include "base/result.h"
#include "git/runner.h"

namespace ibis::git {

// The folder git runs in: `dest` without its last component. Nothing for a destination without a
// parent (empty, the root) and for a relative one, which git would resolve against that parent.
std::optional<std::filesystem::path> clone_parent(std::string_view dest);

// git clone --progress [--recurse-submodules] -- url dest, run in `parent`, with network
// authentication.
Command clone_command(const std::filesystem::path& parent, const std::string& url, const std::string& dest,
                      const NetworkAuth& auth, bool submodules = false);

// `dest` unchanged on success; "Invalid folder", "Cannot run git: ..." or git's own message.
Result<std::string> clone_repo(const std::string& url, const std::string& dest, const NetworkAuth& auth,
                               bridge::Channel& progress, bool submodules = false);

}  // namespace ibis::git
