/*
 * Turns the NUL-separated porcelain listing of `git worktree list` into JSON. worktrees runs git,
 * parse_worktrees groups the fields into Worktree records, and worktrees_json writes them with the
 * first record marked as the main tree. The records hold views into git's output, which worktrees
 * keeps alive until the JSON is built.
 */
#include "git/worktrees.h"

#include "base/json_writer.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

// The value after "name " or the bare "name"; false when the field is another one.
bool field(std::string_view f, std::string_view name, std::string_view& value) {
  // "locked" matches both "locked" and "locked reason"; the space check below rejects a longer
  // name such as "lockedx".
  if (!f.starts_with(name)) return false;
  const auto rest = f.substr(name.size());
  if (rest.empty()) {
    value = {};
    return true;
  }
  if (rest.front() != ' ') return false;
  value = rest.substr(1);
  return true;
}

}  // namespace

std::vector<Worktree> parse_worktrees(std::string_view bytes) {
  std::vector<Worktree> out;
  Worktree current;
  bool has_path = false;
  // A record is kept only if it had a non-empty worktree path; the state is then reset for the
  // next one.
  const auto finish = [&] {
    if (has_path) out.push_back(current);
    current = {};
    has_path = false;
  };
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    const std::string_view f = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
    std::string_view value;
    // An empty field ends a record; a second one in a row finds nothing to keep.
    if (f.empty()) {
      finish();
    } else if (field(f, "worktree", value)) {
      // A second "worktree" without the empty field between starts a new record all the same.
      finish();
      current.path = value;
      // A bare "worktree" with no value leaves has_path false, so that record is dropped.
      has_path = !value.empty();
    } else if (field(f, "HEAD", value)) {
      current.hash = value;
    } else if (field(f, "branch", value)) {
      constexpr std::string_view kHeads = "refs/heads/";
      // "refs/heads/feature/x" gives "feature/x"; a branch outside refs/heads is kept whole.
      current.branch = value.starts_with(kHeads) ? value.substr(kHeads.size()) : value;
    } else if (field(f, "bare", value)) {
      current.bare = true;
    } else if (field(f, "detached", value)) {
      current.detached = true;
    } else if (field(f, "locked", value)) {
      current.locked = true;
      current.lock_reason = value;
    } else if (field(f, "prunable", value)) {
      current.prunable = true;
      current.prunable_reason = value;
    }
  }
  // The last record needs no closing empty field.
  finish();
  return out;
}

std::string worktrees_json(const std::vector<Worktree>& worktrees) {
  JsonWriter w;
  w.begin_array();
  bool first = true;
  for (const auto& t : worktrees) {
    w.begin_object()
        .key("path").path(t.path)
        .key("hash").string(t.hash)
        .key("branch").string_or_null(t.branch.empty() ? std::nullopt : std::optional(t.branch))
        .key("main").boolean(first)
        .key("bare").boolean(t.bare)
        .key("detached").boolean(t.detached)
        .key("locked").boolean(t.locked)
        .key("lock_reason").string(t.lock_reason)
        .key("prunable").boolean(t.prunable)
        .key("prunable_reason").string(t.prunable_reason)
        .end_object();
    // Only the first entry, in git's order, is marked main.
    first = false;
  }
  w.end_array();
  return w.take();
}

Result<std::string> worktrees(const std::filesystem::path& repo) {
  auto out = run_git(repo, {"worktree", "list", "--porcelain", "-z"});
  if (!out) return out.failure();
  return worktrees_json(parse_worktrees(*out));
}

}  // namespace ibis::git
