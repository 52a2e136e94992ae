// The commands that change a repository, git's configuration or the disk: actions, clones, trust,
// ignore rules and the background commit-graph.
#include "git/action.h"
#include "git/clone.h"
#include "git/commands.h"
#include "git/commit_graph.h"
#include "git/conflict_stages.h"
#include "git/discovery.h"
#include "git/ignore.h"
#include "git/rebase_edit.h"
#include "platform/process.h"

namespace ibis::git {

using bridge::ArgType;
using bridge::Args;

void register_change_commands(bridge::CommandTable& table, Services& services) {
  // Background upkeep; it adds a commit-graph and changes nothing the user sees.
  table.add({"commit_graph", bridge::Runs::Task, {{"repo", ArgType::Text}},
             [](const Args& a) { return commit_graph(a.path("repo")); }});
  // `services` lives as long as the table; the token is read from the store at each run.
  table.add({"git_action",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"args", ArgType::TextList}, {"stdin", ArgType::RawTextOrNull}, {"progress", ArgType::Channel}},
             [&services](const Args& a) {
               return bridge::text_or_failure(run_action(a.path("repo"), a.list("args"), a.text_or_null("stdin"),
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
               auto steps = parse_steps(a.list("steps"), a.list("messages"));
               if (!steps) return steps.failure();
               const auto program = platform::executable_path();
               if (!program) return fail("Cannot find the program's own path, which git needs as its editor");
               return rebase_interactive(a.path("repo"), {a.text("base"), std::move(*steps), a.flag("autostash")}, *program,
                                         a.channel("progress"));
             }});
  table.add({"clone_repo",
             bridge::Runs::Task,
             {{"url", ArgType::Text}, {"dest", ArgType::Text}, {"submodules", ArgType::Bool}, {"progress", ArgType::Channel}},
             [&services](const Args& a) {
               return bridge::path_or_failure(clone_repo(a.text("url"), a.text("dest"), services.network_auth,
                                                         a.channel("progress"), a.flag("submodules")));
             }});
  table.add({"trust_repo",
             bridge::Runs::Task,
             {{"path", ArgType::Text}},
             [](const Args& a) { return bridge::null_or_failure(trust_repo(a.text("path"))); }});
  table.add({"ignore_paths",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"patterns", ArgType::TextList}, {"paths", ArgType::TextList}},
             [](const Args& a) {
               return bridge::path_list_or_failure(ignore_paths(a.path("repo"), a.list("patterns"), a.list("paths")));
             }});
  register_conflict_stage_commands(table);
}

}  // namespace ibis::git
