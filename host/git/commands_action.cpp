/*
 * Registers two task commands, git_action and clone_repo. Each passes its arguments, the shared
 * network_auth and the caller's progress channel to run_action or clone_repo. On success the
 * returned text comes back quoted as a JSON string. On failure the callee's failure is returned
 * unchanged, so the caller sees its message instead of a value.
 */
#include "base/text.h"
#include "git/action.h"
#include "git/clone.h"
#include "modules.h"

namespace ibis::git {

void register_action_commands(bridge::CommandTable& table, Services& services) {
  // `services` lives as long as the table; the token is read from the store at each run.
  table.add({"git_action",
             bridge::Runs::Task,
             {{"repo", bridge::ArgType::Text},
              {"args", bridge::ArgType::TextList},
              {"stdin", bridge::ArgType::TextOrNull},
              {"progress", bridge::ArgType::Channel}},
             [&services](const bridge::Args& a) -> Result<std::string> {
               auto out = run_action(a.text("repo"), a.list("args"), a.text_or_null("stdin"),
                                     services.network_auth, a.channel("progress"));
               // A failed action returns here, before any JSON is written, so a failure never
               // reaches the caller as a quoted string.
               if (!out) return out.failure();
               return text::json_string(*out);
             }});
  table.add({"clone_repo",
             bridge::Runs::Task,
             {{"url", bridge::ArgType::Text}, {"dest", bridge::ArgType::Text}, {"progress", bridge::ArgType::Channel}},
             [&services](const bridge::Args& a) -> Result<std::string> {
               auto dest = clone_repo(a.text("url"), a.text("dest"), services.network_auth, a.channel("progress"));
               if (!dest) return dest.failure();
               return text::json_string(*dest);
             }});
}

}  // namespace ibis::git
