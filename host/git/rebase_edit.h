#pragma once
// Editing a branch's own commits with `git rebase -i`: the commits that can be edited, and one run
// of a prepared plan. Git's todo list is written by this program itself, started by git as its
// sequence editor in a mode that only copies a private file over the todo file. New messages
// (reword, the message a squash ends with) travel as copies of the commits that carry them, so
// no message depends on the order in which git would open an editor.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/channel.h"

namespace ibis::git {

// The option that starts the program in its sequence-editor mode, and the variable naming the
// prepared file (in a folder only this user can open, made for one run).
inline constexpr std::string_view kTodoEditorOption = "--rebase-todo-editor";
inline constexpr std::string_view kTodoSourceVariable = "IBIS_GIT_REBASE_TODO";

// The sequence-editor mode: `arguments` are what follows the option (git gives one file name).
// Copies the prepared file over git's todo file and answers 0, or writes why it refuses to
// `error` and answers 2: any other number of arguments, a target that is not a rebase todo file,
// no prepared file, or one (or its folder) that others could read or change.
int run_todo_editor(const std::vector<std::string>& arguments, std::string& error);

// The argument of GIT_SEQUENCE_EDITOR for `program`: its path quoted for the shell git hands the
// value to, then the option. Only the program's own path goes in, never text of the user's.
std::string todo_editor_command(const std::filesystem::path& program);

// One line of the plan, oldest first: what to do with `commit`, and for "reword" (and for the
// last "squash" of a run of them, or any pick, edit or squash) the message it ends with.
struct EditStep {
  std::string action;  // pick, reword, edit, squash, fixup, drop
  std::string commit;  // a full hash in the range
  std::optional<std::string> message;
};

// Reads "action hash" steps and their messages ("" for none), one message per step.
Result<std::vector<EditStep>> parse_steps(const std::vector<std::string>& steps,
                                          const std::vector<std::string>& messages);

// The commits from `from` to HEAD on the current branch, oldest first, as JSON:
// {base (the parent of `from`, null for a root commit), commits: [{hash, parents, subject,
// message, pushed}]}, where `pushed` says a remote branch already holds the commit. Fails for a
// detached HEAD, a commit not on the branch and more than kEditLimit commits.
inline constexpr std::size_t kEditLimit = 1000;
Result<std::string> history_range(const std::filesystem::path& repo, const std::string& from);

struct RebasePlan {
  std::string base;  // the parent of the oldest commit; empty for the root
  std::vector<EditStep> steps;
  bool autostash = false;
};

// Checks the plan against the branch (every commit of base..HEAD exactly once, no merges, no
// squash or fixup without a commit before it, a message for every reword and every run of
// squashes), then runs `git rebase -i` with `editor` (the program, in its sequence-editor mode).
// Answers JSON {stopped: bool}: true when git stopped for an edit, a conflict or an empty commit,
// the rebase then waiting for continue, skip or abort.
Result<std::string> rebase_interactive(const std::filesystem::path& repo, const RebasePlan& plan,
                                       const std::filesystem::path& editor, bridge::Channel& progress);

}  // namespace ibis::git
