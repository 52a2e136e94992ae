#pragma once
// Snapshots: what an action of the app may change (HEAD, local branches, tags, the stash list, the
// index, the working tree with its untracked files, an operation in progress), recorded as git
// objects before the action and after it, so every action can be taken back and taken back again.
//
// Each operation (an action, an undo, a redo, a restore) has an id (microseconds since the epoch,
// zero-padded) and two refs: refs/ibis-git/snapshots/<id>/before and, once it ended, .../after.
// A snapshot commit's tree holds:
//   HEAD      "ref: refs/heads/x\n" or "<hash>\n"
//   refs      "<hash> <type> <refname>\n" for refs/heads and refs/tags
//   stash     "<hash> <message>\n", newest first
//   tags      the annotated tag objects the refs name, as `cat-file --batch` prints them
//   index     the index's entries: stage N under the folder "N"
//   worktree  every tracked and untracked, not ignored, file
//   state     the merge, cherry-pick, revert and rebase files of the git folder
// Its one parent keeps the refs' commits (and the stash's) alive for as long as the snapshot is.
// The user's index and files are never touched while one is taken: git works on a copy of the index.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::git {

inline constexpr std::string_view kSnapshotNamespace = "refs/ibis-git/";
inline constexpr std::string_view kSnapshotRefs = "refs/ibis-git/snapshots/";
// Older operations are pruned: at most this many are kept, none older than kSnapshotDays.
inline constexpr std::size_t kSnapshotKeep = 100;
inline constexpr std::int64_t kSnapshotDays = 30;

// One operation as the list shows it.
struct SnapshotOp {
  std::string id;
  std::string kind;   // "action", "undo", "redo" or "restore"
  std::string label;  // what the user did ("Commit", "Discard changes to a.txt")
  std::string of;     // the operation an undo or redo takes back; empty otherwise
  std::int64_t time = 0;  // seconds since the epoch, when it started
  bool ended = false;     // its after snapshot exists
  std::uint32_t files = 0;          // paths whose index entry or file it changed (once ended)
  std::vector<std::string> refs{};  // refs it changed (short names, "HEAD", "stash")
};

// One ref line of a snapshot's "refs" record.
struct SnapshotRef {
  std::string hash;
  std::string type;
  std::string name;
  bool operator==(const SnapshotRef&) const = default;
};

// ---- pure parts ----

// `for-each-ref --format=%(refname)%00%(committerdate:unix)%00%(contents)%1e` over the snapshot
// refs: the operations, newest first. Refs that are not <id>/before or <id>/after are skipped.
std::vector<SnapshotOp> parse_snapshot_ops(std::string_view output);
// The message of a before snapshot, and the trailers of an after one.
std::string snapshot_message(std::string_view kind, std::string_view label, std::string_view of);
// "refs" record lines; malformed lines are skipped.
std::vector<SnapshotRef> parse_snapshot_refs(std::string_view text);
// The names whose value differs between two states (HEAD's text, refs, the stash list), short:
// "main", "v1", "HEAD", "stash".
std::vector<std::string> changed_refs(std::string_view head_a, std::string_view refs_a, std::string_view stash_a,
                                      std::string_view head_b, std::string_view refs_b, std::string_view stash_b);
// `diff-tree -r -z --name-only` outputs of the index (paths under a stage folder) and the working
// tree, as one sorted list of distinct paths.
std::vector<std::string> changed_paths(std::string_view index_diff, std::string_view worktree_diff);
// The ids to prune from `ops` (newest first): beyond the newest `keep` or started before `oldest`.
std::vector<std::string> ids_to_prune(const std::vector<SnapshotOp>& ops, std::size_t keep, std::int64_t oldest);

// ---- against a repository ----

// Records the state before an operation; answers its id. A failure (a locked index, a full disk)
// means the operation must not run.
Result<std::string> snapshot_begin(const std::filesystem::path& repo, std::string_view kind, std::string_view label,
                                   std::string_view of);
// Records the state after operation `id`. With `refs_only` (an action that moves refs and touches
// no index entry or file, such as making or deleting a branch or a tag), the index, the files and
// the operation files are those of its before record, so the working tree is not read again;
// anything changed there meanwhile shows as a change outside the app, as it is.
Result<void> snapshot_end(const std::filesystem::path& repo, const std::string& id, bool refs_only = false);
// Drops the operations beyond the newest `keep` or started before `oldest` (seconds since the
// epoch); answers how many went. Run in the background, never in front of an action.
Result<std::size_t> snapshot_prune(const std::filesystem::path& repo, std::size_t keep, std::int64_t oldest);
// The same with kSnapshotKeep and kSnapshotDays.
Result<std::size_t> snapshot_prune(const std::filesystem::path& repo);
// Every operation kept, newest first, as JSON.
Result<std::string> snapshot_list(const std::filesystem::path& repo);
Result<std::vector<SnapshotOp>> snapshot_ops(const std::filesystem::path& repo);

struct RestoreOutcome {
  bool restored = false;
  std::string id;  // the restore's own operation, when restored
  // Without `force`: what changed since the app's last operation ended (refs first, then paths),
  // which restoring would overwrite; nothing was restored then.
  std::vector<std::string> overwritten;
};

// Brings back the state from before operation `target`: records the current state first (as a new
// operation of `kind` with `label`, taking back `of`), then sets HEAD, branches, tags, the stash
// list, the index, the files and an operation in progress byte for byte. Without `force`, stops
// when the repository changed since the app's last operation ended and says what changed.
Result<RestoreOutcome> snapshot_restore(const std::filesystem::path& repo, const std::string& target,
                                        std::string_view kind, std::string_view label, std::string_view of,
                                        bool force);
std::string restore_outcome_json(const RestoreOutcome& outcome);

// Lost work: the HEAD reflog, and branches that no longer exist with their last commit (from the
// snapshots, else from the HEAD reflog's "checkout: moving from" lines), as JSON.
Result<std::string> recover_list(const std::filesystem::path& repo);

}  // namespace ibis::git
