// The commands that only read a repository (or the folders around one).
#include "git/blame.h"
#include "git/commands.h"
#include "git/commit_detail.h"
#include "git/compare.h"
#include "git/diff.h"
#include "git/discovery.h"
#include "git/file_bytes.h"
#include "git/lfs.h"
#include "git/log.h"
#include "git/log_search.h"
#include "git/log_session.h"
#include "git/overview.h"
#include "git/rebase_edit.h"
#include "git/signature.h"
#include "git/status.h"
#include "git/submodules.h"
#include "git/worktrees.h"

namespace ibis::git {

using bridge::ArgType;
using bridge::Args;

// Adds the read-only commands, and services is not used. Every command added directly here runs as
// a Task, except log_close.
void register_query_commands(bridge::CommandTable& table, Services& /*services*/) {
  table.add({"overview", bridge::Runs::Task, {{"repo", ArgType::Text}},
             [](const Args& a) { return overview(a.path("repo")); }});
  // limit and skip arrive as unsigned 32-bit numbers and go straight to log.
  table.add({"log", bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"limit", ArgType::U32}, {"skip", ArgType::U32}},
             [](const Args& a) { return log(a.path("repo"), a.u32("limit"), a.u32("skip")); }});
  // Listings that stay open between pages; closing the application ends their gits.
  auto listings = std::make_shared<LogListings>();
  // The close hook and the three log_ commands each hold a copy of the shared_ptr, so the listings
  // live as long as any of them. When the table closes, every open listing's git is ended.
  table.on_close([listings] { listings->close_all(); });
  // log_open returns what open gives. log_next and log_close then name the listing by a numeric
  // session.
  table.add({"log_open", bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"skip", ArgType::U32}, {"count", ArgType::U32}},
             [listings](const Args& a) { return listings->open(a.path("repo"), a.u32("skip"), a.u32("count")); }});
  // next continues the listing that log_open began, count entries at a time.
  table.add({"log_next", bridge::Runs::Task, {{"session", ArgType::U32}, {"count", ArgType::U32}},
             [listings](const Args& a) { return listings->next(a.u32("session"), a.u32("count")); }});
  // Direct: it only kills a git, and must not wait behind the pages it ends.
  table.add({"log_close", bridge::Runs::Direct, {{"session", ArgType::U32}},
             [listings](const Args& a) -> Result<std::string> {
               // The reply is null whatever close does with the session.
               listings->close(a.u32("session"));
               return bridge::json_null();
             }});
  table.add({"history_range", bridge::Runs::Task, {{"repo", ArgType::Text}, {"from", ArgType::Text}},
             [](const Args& a) { return history_range(a.path("repo"), a.text("from")); }});
  table.add({"log_search",
             bridge::Runs::Task,
             {{"repo", ArgType::Text},
              {"query", ArgType::Text},
              {"field", ArgType::Text},
              {"regex", ArgType::Bool},
              {"ignoreCase", ArgType::Bool},
              {"limit", ArgType::U32},
              {"matches", ArgType::Channel},
              {"cancel", ArgType::Cancel}},
             [](const Args& a) -> Result<std::string> {
               // The field name is parsed first, so an unknown name fails before any search
               // starts.
               auto field = search_field(a.text("field"));
               if (!field) return field.failure();
               // The five search settings are bundled in SearchQuery's member order.
               const SearchQuery query{a.text("query"), *field, a.flag("regex"), a.flag("ignoreCase"), a.u32("limit")};
               // The channel is taken by reference from the Args, which outlive this call. The
               // callback therefore captures it by reference and sends each match it is given
               // straight away.
               auto& matches = a.channel("matches");
               auto count = log_search(
                   a.path("repo"), query, [&matches](std::string json) { matches.send_json(std::move(json)); },
                   a.cancel("cancel").get());
               if (!count) return count.failure();
               // The reply is the match count as a bare JSON number, not a list; the matches
               // themselves travel on the channel.
               return std::to_string(*count);
             }});
  table.add({"file_log", bridge::Runs::Task, {{"repo", ArgType::Text}, {"path", ArgType::Text}},
             [](const Args& a) { return file_log(a.path("repo"), a.text("path")); }});
  table.add({"blame",
             bridge::Runs::Task,
             {{"repo", ArgType::Text},
              {"path", ArgType::Text},
              {"rev", ArgType::TextOrNull},
              {"ignoreWhitespace", ArgType::Bool},
              {"detectMoves", ArgType::Bool},
              {"lines", ArgType::Channel},
              {"cancel", ArgType::Cancel}},
             [](const Args& a) {
               // rev, ignoreWhitespace and detectMoves form one options value. The output goes to
               // the lines channel, and cancel is handed to blame.
               return blame(a.path("repo"), a.text("path"),
                            {a.text_or_null("rev"), a.flag("ignoreWhitespace"), a.flag("detectMoves")}, a.channel("lines"),
                            a.cancel("cancel").get());
             }});
  // Unlike the other flags, idle is declared BoolOrFalse. git::status is named with its namespace.
  table.add({"status", bridge::Runs::Task, {{"repo", ArgType::Text}, {"idle", ArgType::BoolOrFalse}},
             [](const Args& a) { return git::status(a.path("repo"), a.flag("idle")); }});
  table.add({"file_diff",
             bridge::Runs::Task,
             {{"repo", ArgType::Text},
              {"path", ArgType::Text},
              {"staged", ArgType::Bool},
              {"untracked", ArgType::Bool},
              {"whitespace", ArgType::TextOrNull}},
             [](const Args& a) -> Result<std::string> {
               // The whitespace mode is parsed first, null included, so an unknown mode fails
               // before git runs. The patch then goes back through bytes_or_failure.
               auto ws = parse_whitespace(a.text_or_null("whitespace"));
               if (!ws) return ws.failure();
               return bridge::bytes_or_failure(
                   file_diff(a.path("repo"), a.text("path"), a.flag("staged"), a.flag("untracked"), *ws));
             }});
  table.add({"conflict_diff",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"path", ArgType::Text}},
             [](const Args& a) -> Result<std::string> {
               // The conflict information becomes JSON only on success.
               auto info = conflict_diff(a.path("repo"), a.text("path"));
               if (!info) return info.failure();
               return conflict_info_json(*info);
             }});
  table.add({"commit_show",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"hash", ArgType::Text}},
             [](const Args& a) -> Result<std::string> {
               auto detail = commit_show(a.path("repo"), a.text("hash"));
               if (!detail) return detail.failure();
               // The commit header and its files are written together by commit_detail_json.
               return commit_detail_json(*detail);
             }});
  table.add({"commit_file_diff",
             bridge::Runs::Task,
             {{"repo", ArgType::Text},
              {"hash", ArgType::Text},
              {"parent", ArgType::TextOrNull},
              {"path", ArgType::Text},
              {"oldPath", ArgType::TextOrNull},
              {"whitespace", ArgType::TextOrNull}},
             [](const Args& a) -> Result<std::string> {
               // The whitespace mode is parsed the same way as in file_diff, before any git runs.
               auto ws = parse_whitespace(a.text_or_null("whitespace"));
               if (!ws) return ws.failure();
               return bridge::bytes_or_failure(commit_file_diff(a.path("repo"), a.text("hash"), a.text_or_null("parent"),
                                                   a.text("path"), a.text_or_null("oldPath"), *ws));
             }});
  table.add({"compare_files",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"from", ArgType::TextOrNull}, {"to", ArgType::TextOrNull}},
             [](const Args& a) -> Result<std::string> {
               // from and to may each be null and are passed on as optionals. The comparison is
               // written as JSON only on success.
               auto compared = compare_files(a.path("repo"), a.text_or_null("from"), a.text_or_null("to"));
               if (!compared) return compared.failure();
               return comparison_json(*compared);
             }});
  table.add({"compare_file_diff",
             bridge::Runs::Task,
             {{"repo", ArgType::Text},
              {"from", ArgType::TextOrNull},
              {"to", ArgType::TextOrNull},
              {"path", ArgType::Text},
              {"oldPath", ArgType::TextOrNull}},
             [](const Args& a) {
               // oldPath names the file before a rename, as it does in commit_file_diff.
               return bridge::bytes_or_failure(compare_file_diff(a.path("repo"), a.text_or_null("from"), a.text_or_null("to"),
                                                                 a.text("path"), a.text_or_null("oldPath")));
             }});
  table.add({"commit_signature",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"hash", ArgType::Text}, {"cancel", ArgType::Cancel}},
             [](const Args& a) -> Result<std::string> {
               // The signature lookup takes the cancel token, and only a successful result is
               // turned into JSON.
               auto signature = commit_signature(a.path("repo"), a.text("hash"), a.cancel("cancel").get());
               if (!signature) return signature.failure();
               return commit_signature_json(*signature);
             }});
  table.add({"repo_root",
             bridge::Runs::Task,
             {{"path", ArgType::Text}},
             [](const Args& a) { return bridge::path_or_failure(repo_root(a.text("path"))); }});
  // The repositories found under path are sent back as a list of paths.
  table.add({"repos_in",
             bridge::Runs::Task,
             {{"path", ArgType::Text}},
             [](const Args& a) { return bridge::path_list_or_failure(repos_in(a.text("path"))); }});
  table.add({"lfs_info",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}},
             [](const Args& a) -> Result<std::string> {
               auto info = lfs_info(a.path("repo"));
               if (!info) return info.failure();
               return lfs_info_json(*info);
             }});
  table.add({"worktrees", bridge::Runs::Task, {{"repo", ArgType::Text}},
             [](const Args& a) { return worktrees(a.path("repo")); }});
  table.add({"submodules", bridge::Runs::Task, {{"repo", ArgType::Text}},
             [](const Args& a) { return submodules(a.path("repo")); }});
  // The file-bytes command registers itself on this same table.
  register_file_bytes_command(table);
}

}  // namespace ibis::git
