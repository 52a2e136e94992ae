/*
 * Registers task commands for diffs, commit details, repository discovery, trust, ignore rules and
 * LFS information. Two local helpers shape the replies: text_result quotes a text as a JSON
 * string, and list_result writes a list of texts as a JSON string array. Both pass a failure
 * through unchanged. Commands whose result is a struct use that struct's own JSON writer instead.
 */
#include "base/json_writer.h"
#include "base/text.h"
#include "git/commit_detail.h"
#include "git/diff.h"
#include "git/discovery.h"
#include "git/ignore.h"
#include "git/lfs.h"
#include "modules.h"

namespace ibis::git {

namespace {

using bridge::ArgType;
using bridge::Args;

// A failure is returned as is; success becomes a quoted and escaped JSON string.
Result<std::string> text_result(const Result<std::string>& r) {
  if (!r) return r.failure();
  return text::json_string(*r);
}

// The whole vector is written as one JSON array of strings, and take hands the finished text back.
Result<std::string> list_result(const Result<std::vector<std::string>>& r) {
  if (!r) return r.failure();
  JsonWriter w;
  w.string_array(*r);
  return w.take();
}

}  // namespace

// services is not used by any command registered here.
void register_inspect_commands(bridge::CommandTable& table, Services& /*services*/) {
  table.add({"file_diff",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"path", ArgType::Text}, {"staged", ArgType::Bool}, {"untracked", ArgType::Bool}},
             [](const Args& a) {
               // staged and untracked are two independent flags passed straight to file_diff, and
               // the patch text comes back as a JSON string.
               return text_result(file_diff(a.text("repo"), a.text("path"), a.flag("staged"), a.flag("untracked")));
             }});
  table.add({"conflict_diff",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"path", ArgType::Text}},
             [](const Args& a) -> Result<std::string> {
               auto info = conflict_diff(a.text("repo"), a.text("path"));
               if (!info) return info.failure();
               // The conflict information becomes JSON only on success.
               return conflict_info_json(*info);
             }});
  table.add({"commit_show",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"hash", ArgType::Text}},
             [](const Args& a) -> Result<std::string> {
               auto detail = commit_show(a.text("repo"), a.text("hash"));
               if (!detail) return detail.failure();
               return commit_detail_json(*detail);
             }});
  table.add({"commit_file_diff",
             bridge::Runs::Task,
             {{"repo", ArgType::Text},
              {"hash", ArgType::Text},
              {"parent", ArgType::TextOrNull},
              {"path", ArgType::Text},
              {"oldPath", ArgType::TextOrNull}},
             [](const Args& a) {
               // parent and oldPath may each be null and reach commit_file_diff as optionals.
               return text_result(commit_file_diff(a.text("repo"), a.text("hash"), a.text_or_null("parent"),
                                                   a.text("path"), a.text_or_null("oldPath")));
             }});
  table.add({"repo_root",
             bridge::Runs::Task,
             {{"path", ArgType::Text}},
             [](const Args& a) { return text_result(repo_root(a.text("path"))); }});
  table.add({"trust_repo",
             bridge::Runs::Task,
             {{"path", ArgType::Text}},
             [](const Args& a) -> Result<std::string> {
               // The reply on success is null, so only a failure carries information.
               if (auto ok = trust_repo(a.text("path")); !ok) return ok.failure();
               return bridge::json_null();
             }});
  table.add({"repos_in",
             bridge::Runs::Task,
             {{"path", ArgType::Text}},
             [](const Args& a) { return list_result(repos_in(a.text("path"))); }});
  table.add({"ignore_paths",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"patterns", ArgType::TextList}, {"paths", ArgType::TextList}},
             [](const Args& a) {
               // The paths that ignore_paths returns are sent back as a JSON string array.
               return list_result(ignore_paths(a.text("repo"), a.list("patterns"), a.list("paths")));
             }});
  table.add({"lfs_info",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}},
             [](const Args& a) -> Result<std::string> {
               auto info = lfs_info(a.text("repo"));
               if (!info) return info.failure();
               // The LFS information is written by its own JSON writer once the lookup has
               // succeeded.
               return lfs_info_json(*info);
             }});
}

}  // namespace ibis::git
