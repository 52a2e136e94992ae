#include "git/commit_graph.h"

#include <system_error>

#include "base/parse.h"
#include "base/text.h"
#include "git/reached_tags.h"
#include "git/runner.h"
#include "git/status.h"

namespace ibis::git {

namespace {

bool found(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// The files that say a repository is in use by another git process: the index lock (commit,
// checkout, merge, rebase ...) and the lock `git maintenance` holds while it runs.
bool locked(const GraphFiles& f) { return found(f.index_lock) || found(f.maintenance_lock); }

Result<GraphFiles> graph_files(const std::filesystem::path& repo) {
  auto out = run_git(repo, graph_files_args());
  if (!out) return out.failure();
  auto files = parse_graph_files(repo, *out);
  if (!files) return fail("Cannot find the repository's object folder");
  return *files;
}

}  // namespace

std::vector<std::string> graph_files_args() {
  return {"rev-parse",  "--git-path", "objects/info/commit-graph",
          "--git-path", "objects/info/commit-graphs/commit-graph-chain",
          "--git-path", "index.lock",
          "--git-path", "objects/maintenance.lock",
          "--git-common-dir"};
}

std::optional<GraphFiles> parse_graph_files(const std::filesystem::path& repo, std::string_view printed) {
  const auto lines = git_path_lines(printed, 5);
  if (!lines) return std::nullopt;
  const auto& l = *lines;
  return GraphFiles{resolve_git_path(repo, l[0]), resolve_git_path(repo, l[1]), resolve_git_path(repo, l[2]),
                    resolve_git_path(repo, l[3]), resolve_git_path(repo, l[4])};
}

Result<std::string> commit_graph(const std::filesystem::path& repo, std::uint32_t threshold) {
  const auto answer = [](std::string_view state) { return text::json_string(state); };
  auto files = graph_files(repo);
  if (!files) return files.failure();
  const bool present = found(files->graph) || found(files->chain);

  // Counting stops at the threshold, so a huge history costs no more to judge than a small one.
  auto counted = run_git(repo, {"rev-list", "--all", "--count", "--max-count=" + std::to_string(threshold)});
  if (!counted) return counted.failure();
  if (parse::parse_u32(text::trim(*counted)).value_or(0) < threshold) return answer(present ? kGraphPresent : kGraphSmall);

  // Checked just before the write: git's own commands take these locks while they change things.
  if (locked(*files)) return answer(present ? kGraphPresent : kGraphBusy);
  std::string_view state = kGraphPresent;
  if (!present) {
    Command c = base_git_command(repo);
    c.low_priority = true;
    c.args.insert(c.args.end(), {"commit-graph", "write", "--reachable", "--changed-paths"});
    auto written = run_git(c);
    if (!written) return written.failure();
    if (!found(files->graph) && !found(files->chain)) return answer(kGraphDeclined);
    state = kGraphWritten;
  }
  // Only with generation numbers does leaving reached tags out shorten git's walk. The kept answer
  // only ever makes pages cheaper, so failing to find it changes nothing the user sees.
  if (!locked(*files)) (void)update_reached_tags(repo, files->common_dir);
  return answer(state);
}

}  // namespace ibis::git
