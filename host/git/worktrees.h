#pragma once
// The working trees of a repository, from `git worktree list --porcelain -z`: where each one is,
// what it has checked out, and whether it is locked or can be pruned.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::git {

// Views point into git's output.
struct Worktree {
  std::string_view path;
  std::string_view hash;    // empty for a bare repository or an unborn branch
  std::string_view branch;  // short name; empty when detached or bare
  bool bare = false;
  bool detached = false;
  bool locked = false;
  std::string_view lock_reason;
  bool prunable = false;
  std::string_view prunable_reason;
};

// Records separated by an empty field, fields ended by NUL. A record without a "worktree" field is
// skipped; unknown fields are ignored, so a newer git's additions do no harm.
std::vector<Worktree> parse_worktrees(std::string_view bytes);

// The first entry is the main working tree (git always lists it first).
std::string worktrees_json(const std::vector<Worktree>& worktrees);

Result<std::string> worktrees(const std::filesystem::path& repo);

}  // namespace ibis::git
