#pragma once
// Working-tree status: staged, unstaged/untracked and conflicted files from `status
// --porcelain=v2 -z`, the operation in progress from the state files in the git folder, and the
// prepared commit message of a merge, cherry-pick or revert.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "git/name_status.h"

namespace ibis::git {

// The same record as a commit's changed file: {path, old_path, code}; views point into git's output.
using StatusEntry = NameStatusEntry;

struct StatusLists {
  std::vector<StatusEntry> staged;
  std::vector<StatusEntry> unstaged;  // untracked files (code "?") among them
  std::vector<StatusEntry> conflicted;
};

StatusLists parse_porcelain_v2(std::string_view bytes);

// The first of rebase-merge, rebase-apply, MERGE_HEAD, CHERRY_PICK_HEAD, REVERT_HEAD for which
// `exists(name)` holds, as "rebase", "merge", "cherry-pick" or "revert"; none when none does.
std::optional<std::string_view> detect_operation(const std::function<bool(std::string_view name)>& exists);

// The text of a prepared message file without comment lines ("#..."), trimmed; none when the
// bytes are not valid UTF-8 or nothing is left.
std::optional<std::string> prepared_message(std::string_view bytes);

// The lines of a `rev-parse --git-path A --git-path B ...` answer; none unless there are exactly
// `count` (a path holding a line break cannot be told apart).
std::optional<std::vector<std::string_view>> git_path_lines(std::string_view printed, std::size_t count);

// Where a `rev-parse --git-path` answer (its whole output) points: absolute as printed, relative
// to the repository root otherwise.
std::filesystem::path resolve_git_path(const std::filesystem::path& repo, std::string_view printed);

std::string status_json(const StatusLists& lists, std::optional<std::string_view> state,
                        const std::optional<std::string>& message);

// The command. Result is JSON text; only the status run itself can fail it. With `refresh_index`
// (the app runs nothing of its own in the repository) git writes the stat data it refreshed, so
// the following statuses compare stat data instead of rehashing every file whose timestamps
// changed; without it nothing takes index.lock.
Result<std::string> status(const std::filesystem::path& repo, bool refresh_index = false);

}  // namespace ibis::git
