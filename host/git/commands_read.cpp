/*
 * Registers four task commands: overview, log, file_log and status. Each passes the repo text and
 * its other arguments straight to the function of the same name and returns that function's result
 * unchanged. services is not used.
 */
#include "git/log.h"
#include "git/overview.h"
#include "git/status.h"
#include "modules.h"

namespace ibis::git {

void register_read_commands(bridge::CommandTable& table, Services& /*services*/) {
  using bridge::ArgType;
  table.add({"overview", bridge::Runs::Task, {{"repo", ArgType::Text}},
             [](const bridge::Args& a) { return overview(a.text("repo")); }});
  table.add({"log", bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"limit", ArgType::U32}, {"skip", ArgType::U32}},
             [](const bridge::Args& a) { return log(a.text("repo"), a.u32("limit"), a.u32("skip")); }});
  table.add({"file_log", bridge::Runs::Task, {{"repo", ArgType::Text}, {"path", ArgType::Text}},
             [](const bridge::Args& a) { return file_log(a.text("repo"), a.text("path")); }});
  table.add({"status", bridge::Runs::Task, {{"repo", ArgType::Text}},
             [](const bridge::Args& a) { return status(a.text("repo")); }});
}

}  // namespace ibis::git
