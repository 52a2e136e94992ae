#pragma once
// Background upkeep for long histories: a commit-graph, as git's own maintenance writes it. Without
// one, every date-ordered page walks and sorts the whole history first (a second and more at
// 100 000 commits); with one, git reads commits from the graph and stops after the page.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::git {

// Fewer commits than this are walked quickly enough without a graph: measured, a 2000-commit page
// costs git about 10 ms more per thousand commits of history without one (70 ms at 10 000), while
// with one it stays near its floor.
inline constexpr std::uint32_t kCommitGraphThreshold = 10000;

// What `commit_graph` found or did.
inline constexpr std::string_view kGraphPresent = "present";  // a graph (or a chain of them) exists
inline constexpr std::string_view kGraphSmall = "small";      // the history is short
inline constexpr std::string_view kGraphBusy = "busy";        // another git process holds a lock
inline constexpr std::string_view kGraphWritten = "written";
inline constexpr std::string_view kGraphDeclined = "declined";  // git wrote none (a shallow clone)

// The files looked at, in the order `rev-parse --git-path` is asked for them, and the common git folder.
struct GraphFiles {
  std::filesystem::path graph;  // objects/info/commit-graph
  std::filesystem::path chain;  // objects/info/commit-graphs/commit-graph-chain
  std::filesystem::path index_lock;
  std::filesystem::path maintenance_lock;
  std::filesystem::path common_dir;  // where the refs live, shared by every worktree
};
std::vector<std::string> graph_files_args();
// From that rev-parse's output; none unless it printed one line per file.
std::optional<GraphFiles> parse_graph_files(const std::filesystem::path& repo, std::string_view printed);

// The command: a graph for a history of at least kCommitGraphThreshold commits that has none,
// written at low priority and never while git's index or maintenance lock is held; then, for such a
// history with a graph, the tags that branches reach are found for `log` (see reached_tags.h). The
// result is one of the texts above, as JSON.
Result<std::string> commit_graph(const std::filesystem::path& repo, std::uint32_t threshold = kCommitGraphThreshold);

}  // namespace ibis::git
