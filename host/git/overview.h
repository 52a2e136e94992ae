#pragma once
// The repository overview: checked-out branch and commit, local branches with upstream and
// ahead/behind counts, remote-tracking branches, tags, stashes and remotes, read from seven short
// git runs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::git {

// %(HEAD) refname upstream tracking objectname worktreepath, fields ended by 0x1F.
inline constexpr std::string_view kBranchFormat =
    "--format=%(HEAD)%1f%(refname:short)%1f%(upstream:short)%1f%(upstream:track,nobracket)%1f%("
    "objectname)%1f%(worktreepath)";
inline constexpr std::string_view kStashFormat = "--format=%gd%x1f%H%x1f%s";

struct Tracking {
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
};

// git's tracking text ("ahead 2, behind 1", "gone", empty); unreadable counts are 0.
Tracking parse_tracking(std::string_view text);

// Views point into git's output.
struct Branch {
  std::string_view name;
  std::string_view upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::string_view hash;
  bool current = false;
  bool elsewhere = false;  // checked out in another working tree
};

struct Stash {
  std::string_view name;  // stash@{n}
  std::string_view hash;
  std::string_view message;
};

// Lines of kBranchFormat output; lines without exactly six fields are skipped.
std::vector<Branch> parse_branches(std::string_view bytes);
// Remote-tracking branch names without the symbolic HEAD entries (remote/HEAD or a bare remote).
std::vector<std::string_view> parse_remote_branches(std::string_view bytes);
// Lines of kStashFormat output; lines without exactly three fields are skipped.
std::vector<Stash> parse_stashes(std::string_view bytes);
// Every line, in order (tags, remotes).
std::vector<std::string_view> parse_lines(std::string_view bytes);

struct Overview {
  std::optional<std::string_view> head;
  std::optional<std::string_view> head_hash;
  std::vector<Branch> branches;
  std::vector<std::string_view> remote_branches;
  std::vector<std::string_view> tags;
  std::vector<Stash> stashes;
  std::vector<std::string_view> remotes;
};

std::string overview_json(const Overview& o);

// The command. Result is JSON text; the first failing ref listing is the failure.
Result<std::string> overview(const std::filesystem::path& repo);

}  // namespace ibis::git
