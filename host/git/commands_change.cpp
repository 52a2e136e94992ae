// The commands that change a repository, git's configuration or the disk: actions, clones, trust,
// ignore rules and the background commit-graph.
#include "base/path.h"
#include "git/action.h"
#include "git/clone.h"
#include "git/commands.h"
#include "git/commit_graph.h"
#include "git/conflict_stages.h"
#include "git/discovery.h"
#include "git/ignore.h"
#include "git/rebase_edit.h"
#include "git/setup.h"
#include "git/snapshot.h"
#include "platform/process.h"

namespace ibis::git {

using bridge::ArgType;
using bridge::Args;

// Adds the changing commands to the table one after another. Every command added directly here
// runs as a Task. Those that reach a remote, git_action and clone_repo, capture services by
// reference so they can use network_auth.
void register_change_commands(bridge::CommandTable& table, Services& services) {
  // Background upkeep; it adds a commit-graph and changes nothing the user sees.
  table.add({"commit_graph", bridge::Runs::Task, {{"repo", ArgType::Text}},
             [](const Args& a) { return commit_graph(a.path("repo")); }});
  // `services` lives as long as the table; the token is read from the store at each run.
  table.add({"git_action",
             bridge::Runs::Task,
             {{"repo", ArgType::Text},
              {"args", ArgType::TextList},
              {"stdin", ArgType::RawTextOrNull},
              {"progress", ArgType::Channel},
              // Standard input in the escaped form of names: a patch rebuilt from a diff's bytes.
              {"stdinBytes", ArgType::TextOrNull}},
             [&services](const Args& a) -> Result<std::string> {
               // stdin arrives as raw text and stdinBytes in the escaped form. The two are
               // alternatives for the same input.
               const auto& bytes = a.text_or_null("stdinBytes");
               // Passing both is refused before git starts, so one input is never silently
               // dropped. Passing neither sends stdin's empty optional on to run_action.
               if (bytes && a.text_or_null("stdin")) return fail("Give either stdin or stdinBytes, not both");
               // The conditional picks stdinBytes when it is present and falls back to stdin
               // otherwise. The output or the failure then goes through text_or_failure.
               return bridge::text_or_failure(run_action(a.path("repo"), a.list("args"), bytes ? bytes : a.text_or_null("stdin"),
                                             services.network_auth, a.channel("progress")));
             }});
  // git starts this program again as its sequence editor, to write the prepared todo list.
  table.add({"rebase_interactive",
             bridge::Runs::Task,
             {{"repo", ArgType::Text},
              {"base", ArgType::Text},
              {"steps", ArgType::TextList},
              {"messages", ArgType::TextList},
              {"autostash", ArgType::Bool},
              {"progress", ArgType::Channel}},
             [](const Args& a) -> Result<std::string> {
               // parse_steps reads the steps and messages lists together. If they do not parse,
               // the failure returns before any git runs.
               auto steps = parse_steps(a.list("steps"), a.list("messages"));
               if (!steps) return steps.failure();
               const auto program = platform::executable_path();
               if (!program) return fail("Cannot find the program's own path, which git needs as its editor");
               // The base, the parsed steps and the autostash flag travel to rebase_interactive as
               // one options value. steps is moved because it is not used again.
               return rebase_interactive(a.path("repo"), {a.text("base"), std::move(*steps), a.flag("autostash")}, *program,
                                         a.channel("progress"));
             }});
  table.add({"clone_repo",
             bridge::Runs::Task,
             {{"url", ArgType::Text}, {"dest", ArgType::Text}, {"submodules", ArgType::Bool}, {"progress", ArgType::Channel}},
             [&services](const Args& a) {
               // The clone uses the same network_auth as git_action, so a remote that needs
               // credentials draws on the same source. submodules is passed last.
               return bridge::path_or_failure(clone_repo(a.text("url"), a.text("dest"), services.network_auth,
                                                         a.channel("progress"), a.flag("submodules")));
             }});
  // The reply on success is null; only a failure carries information.
  table.add({"trust_repo",
             bridge::Runs::Task,
             {{"path", ArgType::Text}},
             [](const Args& a) { return bridge::null_or_failure(trust_repo(a.text("path"))); }});
  table.add({"ignore_paths",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"patterns", ArgType::TextList}, {"paths", ArgType::TextList}},
             [](const Args& a) {
               // Unlike trust_repo, this one takes a repo and two lists. What ignore_paths returns
               // goes back as a list of paths.
               return bridge::path_list_or_failure(ignore_paths(a.path("repo"), a.list("patterns"), a.list("paths")));
             }});
  // The conflict-stage commands add themselves to this same table.
  register_conflict_stage_commands(table);
  // Identity and new repositories.
  const auto repo_or_none = [](const Args& a) -> std::optional<std::filesystem::path> {
    // The identity commands take an optional repo. A null repo yields nullopt, which is passed on
    // as is; a text repo becomes a filesystem path through utf8_path.
    const auto& repo = a.text_or_null("repo");
    if (!repo) return std::nullopt;
    return utf8_path(*repo);
  };
  // identity's result is returned as is, while set_identity below replies with null on success.
  table.add({"identity", bridge::Runs::Task, {{"repo", ArgType::TextOrNull}},
             [repo_or_none](const Args& a) { return identity(repo_or_none(a)); }});
  table.add({"set_identity",
             bridge::Runs::Task,
             {{"repo", ArgType::TextOrNull}, {"local", ArgType::Bool}, {"name", ArgType::Text}, {"email", ArgType::Text}},
             [repo_or_none](const Args& a) {
               // name and email are required texts even when repo is null; local is passed through
               // as a flag.
               return bridge::null_or_failure(set_identity(repo_or_none(a), a.flag("local"), a.text("name"), a.text("email")));
             }});
  table.add({"init_repo",
             bridge::Runs::Task,
             {{"path", ArgType::Text}, {"readme", ArgType::TextOrNull}, {"gitignore", ArgType::TextOrNull}},
             [](const Args& a) {
               // Both optional texts reach init_repo as they arrive, null included. The reply is a
               // path, or the failure.
               return bridge::path_or_failure(init_repo(a.text("path"), a.text_or_null("readme"), a.text_or_null("gitignore")));
             }});
  // Undo: the state before and after each action the app runs, kept under refs/ibis-git/.
  table.add({"snapshot_begin",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"kind", ArgType::Text}, {"label", ArgType::Text}, {"of", ArgType::Text}},
             [](const Args& a) {
               // The reply is the text that snapshot_begin returns. kind, label and of are passed
               // through unchanged.
               return bridge::text_or_failure(snapshot_begin(a.path("repo"), a.text("kind"), a.text("label"), a.text("of")));
             }});
  table.add({"snapshot_end", bridge::Runs::Task, {{"repo", ArgType::Text}, {"id", ArgType::Text}, {"refsOnly", ArgType::Bool}},
             [](const Args& a) {
               // refsOnly is passed through to snapshot_end, and a success replies with null.
               return bridge::null_or_failure(snapshot_end(a.path("repo"), a.text("id"), a.flag("refsOnly")));
             }});
  table.add({"snapshot_list", bridge::Runs::Task, {{"repo", ArgType::Text}},
             [](const Args& a) { return snapshot_list(a.path("repo")); }});
  // Old operations go in the background, when the page finds the list over its limits.
  table.add({"snapshot_prune", bridge::Runs::Task, {{"repo", ArgType::Text}}, [](const Args& a) -> Result<std::string> {
               // Only failure matters here. The prune's own value is discarded and the reply is
               // the JSON literal null.
               auto pruned = snapshot_prune(a.path("repo"));
               if (!pruned) return pruned.failure();
               return std::string("null");
             }});
  table.add({"snapshot_restore",
             bridge::Runs::Task,
             {{"repo", ArgType::Text},
              {"target", ArgType::Text},
              {"kind", ArgType::Text},
              {"label", ArgType::Text},
              {"of", ArgType::Text},
              {"force", ArgType::Bool}},
             [](const Args& a) -> Result<std::string> {
               // All six arguments go through unchanged. The outcome is written as JSON by
               // restore_outcome_json, and only on success.
               auto outcome = snapshot_restore(a.path("repo"), a.text("target"), a.text("kind"), a.text("label"),
                                               a.text("of"), a.flag("force"));
               if (!outcome) return outcome.failure();
               return restore_outcome_json(*outcome);
             }});
  // Like snapshot_list, this returns recover_list's result as is.
  table.add({"recover_list", bridge::Runs::Task, {{"repo", ArgType::Text}},
             [](const Args& a) { return recover_list(a.path("repo")); }});
}

}  // namespace ibis::git
