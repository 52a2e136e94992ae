#pragma once
// The submodules of a repository, nested ones included, from `git submodule status --recursive`
// (the checked-out commits) and the same with --cached (the commits the repository records).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::git {

enum class SubmoduleState { Current, NotInitialized, OutOfDate, Conflict };

// One line of `git submodule status`; views point into git's output.
struct SubmoduleLine {
  std::string_view path;  // relative to the repository the command ran in
  std::string_view hash;
  SubmoduleState state = SubmoduleState::Current;
};

// "<state><hash> <path>" with " (<describe>)" after initialised ones. Lines that do not fit are
// skipped. A path is taken whole when nothing follows it in parentheses.
std::vector<SubmoduleLine> parse_submodule_status(std::string_view bytes);

// Paths of `git status --porcelain=v2 -z` entries that are submodules with changes of their own
// (tracked or untracked files), whatever their commit.
std::vector<std::string_view> parse_dirty_submodules(std::string_view bytes);

struct Submodule {
  std::string_view path;
  std::string_view recorded;  // the commit the repository records; empty when it records none
  std::string_view commit;    // the commit checked out; empty when not initialised
  SubmoduleState state = SubmoduleState::Current;
  bool modified = false;      // files changed inside it
};

// `status` from the plain run, `cached` from the --cached run, `dirty` from parse_dirty_submodules.
std::vector<Submodule> join_submodules(const std::vector<SubmoduleLine>& status, const std::vector<SubmoduleLine>& cached,
                                       const std::vector<std::string_view>& dirty);

std::string submodules_json(const std::vector<Submodule>& submodules);

Result<std::string> submodules(const std::filesystem::path& repo);

}  // namespace ibis::git
