/*
 * Checks a search query, turns it into `git log` arguments after history_walk_args' start points,
 * and streams the matching commits as JSON batches through SearchBatcher. log_search runs the
 * steps in order: check_search, history_walk_args, search_args, then run_git with each output
 * piece fed to the batcher, and finish once git has succeeded. A hash search gives git no limiting
 * option at all; the batcher keeps only records whose hash starts with the lowered prefix and
 * applies the limit itself. A failing run's text goes through search_failure_text, which makes
 * git's regular-expression errors one line.
 */
#include "git/log_search.h"

#include <algorithm>
#include <system_error>

#include "base/json_writer.h"
#include "base/path.h"
#include "git/log.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

// The record end mark of kLogFormat.
constexpr char kRecordEnd = '\x1e';

// Lowercase only, so check_search lowers the text first.
bool is_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Only A to Z change; every other byte, UTF-8 included, is kept.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

Result<SearchField> search_field(std::string_view name) {
  if (name == "message") return SearchField::Message;
  if (name == "author") return SearchField::Author;
  if (name == "hash") return SearchField::Hash;
  if (name == "path") return SearchField::Path;
  if (name == "content") return SearchField::Content;
  return fail("Unknown search field \"" + std::string(name) + "\": expected message, author, hash, path or content");
}

// Checks run in order: empty, NUL, then for a hash the lowered text, so "ABC" passes and "xyz" or
// 65 digits fail.
Result<void> check_search(const SearchQuery& query) {
  if (query.text.empty()) return fail("The search text is empty");
  if (query.text.find('\0') != std::string::npos) return fail("The search text cannot hold a NUL character");
  if (query.field == SearchField::Hash) {
    const std::string hash = lower_ascii(query.text);
    if (!is_hex(hash)) return fail("A commit hash holds only the digits 0-9 and the letters a-f");
    if (hash.size() > 64) return fail("A commit hash has at most 64 digits");
  }
  return {};
}

std::vector<std::string> search_args(const SearchQuery& query, bool path_is_file) {
  std::vector<std::string> args;
  // Shared by message and author: fixed text unless `regex` is set.
  const auto matching = [&] {
    args.emplace_back(query.regex ? "--extended-regexp" : "--fixed-strings");
    if (query.ignore_case) args.emplace_back("--regexp-ignore-case");
  };
  switch (query.field) {
    case SearchField::Message:
      matching();
      args.push_back("--grep=" + query.text);
      break;
    case SearchField::Author:
      matching();
      args.push_back("--author=" + query.text);
      break;
    case SearchField::Content:
      if (query.ignore_case) args.emplace_back("--regexp-ignore-case");
      // For example "NEEDLE" without regex gives the single argument "-SNEEDLE".
      args.push_back((query.regex ? "-G" : "-S") + query.text);
      break;
    case SearchField::Hash:
      // No git option: git would not filter by a hash prefix, so the batcher does.
      break;  // the prefix is matched on the records
    case SearchField::Path:
      // Only a single file is followed across renames.
      if (path_is_file) args.emplace_back("--follow");
      break;
  }
  // A hash search gets no -n: git would stop after that many commits before the prefix filter, so
  // with limit 3 it could hand over three commits none of which match.
  if (query.limit != 0 && query.field != SearchField::Hash) args.push_back("-n" + std::to_string(query.limit));
  args.emplace_back(kLogFormat);
  // The path comes last, after "--", so git reads it as a path and never as a revision or option.
  if (query.field == SearchField::Path) {
    args.emplace_back("--");
    args.push_back(query.text);
  }
  return args;
}

std::string search_failure_text(const SearchQuery& query, std::string git_text) {
  // A fixed-text failure is git's own text.
  if (!query.regex) return git_text;
  // "fatal: command line, 'a(': Unmatched ( or \(", "fatal: invalid regex: ...",
  // "fatal: header, '[': Invalid regular expression"
  for (std::string_view lead : {"fatal: command line, '", "fatal: header, '", "fatal: invalid regex: "}) {
    // rfind at 0 tests whether the text starts with `lead`.
    if (git_text.rfind(lead, 0) != 0) continue;
    std::string_view reason(git_text);
    const auto first_line = reason.find('\n');
    reason = reason.substr(0, first_line);
    const auto colon = reason.rfind(": ");
    // Only the first line's text after its last ": " is kept, so "fatal: command line, 'a(':
    // Unmatched ( or \(" gives "Unmatched ( or \(".
    if (colon != std::string_view::npos) reason.remove_prefix(colon + 2);
    return "Invalid regular expression: " + std::string(reason);
  }
  return git_text;
}

void SearchBatcher::send(std::string_view records) {
  // Once the limit is reached, later records are dropped.
  if (full()) return;
  JsonWriter w(records.size() + records.size() / 2 + 16);
  w.begin_array();
  std::uint64_t sent = 0;
  LogReader reader(records);
  while (auto c = reader.next()) {
    // With a prefix, records whose hash does not start with it are skipped.
    if (!prefix_.empty() && c->hash.substr(0, prefix_.size()) != prefix_) continue;
    w.begin_object();
    write_commit_members(w, *c);
    w.end_object();
    ++sent;
    // With limit 1 and two matching records, the first makes 0 + 1 reach 1, so the batch holds one
    // record and the batcher is full.
    if (limit_ != 0 && count_ + sent >= limit_) break;
  }
  w.end_array();
  // A piece with no matching record sends no batch, so no batch is ever an empty array.
  if (sent == 0) return;
  count_ += sent;
  batch_(w.take());
}

void SearchBatcher::feed(std::string_view bytes) {
  const auto last = bytes.rfind(kRecordEnd);
  // No end mark yet: the whole piece waits in pending_.
  if (last == std::string_view::npos) {
    pending_.append(bytes);
    return;
  }
  if (pending_.empty()) {
    send(bytes.substr(0, last + 1));
  } else {
    pending_.append(bytes.substr(0, last + 1));
    send(pending_);
  }
  // The tail after the last mark waits for the next piece.
  pending_.assign(bytes.substr(last + 1));
}

void SearchBatcher::finish() {
  // LogReader skips pieces that are not seven fields, so a leftover newline sends nothing.
  send(pending_);
  pending_.clear();
}

Result<std::uint64_t> log_search(const std::filesystem::path& repo, const SearchQuery& query,
                                 const SearchBatch& batch, CancelToken* cancel) {
  if (auto checked = check_search(query); !checked) return checked.failure();
  auto walk = history_walk_args(repo);
  if (!walk) return walk.failure();
  // No ref has a commit: zero matches, with no git run and no batch.
  if (!*walk) return std::uint64_t{0};
  bool path_is_file = false;
  if (query.field == SearchField::Path) {
    // A folder (or a name ending in "/") takes every commit under it; a file is followed across
    // renames, also one that no longer exists.
    std::error_code ec;
    // check_search has already rejected empty text, so back() has a character; with the error_code
    // form a missing path gives false instead of throwing, and is followed as a file.
    path_is_file = query.text.back() != '/' && !std::filesystem::is_directory(repo / utf8_path(query.text), ec);
  }
  Command c = base_git_command(repo);
  c.args.insert(c.args.end(), {"-c", "log.showSignature=false", "log"});
  c.args.insert(c.args.end(), (*walk)->begin(), (*walk)->end());
  const auto limiting = search_args(query, path_is_file);
  // The limiting options go before the format and the path, as search_args orders them.
  c.args.insert(c.args.end(), limiting.begin(), limiting.end());

  // The prefix is lowered to match git's lowercase hashes; other fields filter nothing.
  SearchBatcher batcher(batch, query.field == SearchField::Hash ? lower_ascii(query.text) : std::string(),
                        query.limit);
  GitRun how;
  how.cancel = cancel;
  // The batcher is fed while git still writes, so batches go out before git ends.
  how.on_output = [&batcher](std::string_view bytes) { batcher.feed(bytes); };
  auto out = run_git(c, how);
  if (!out) return fail(search_failure_text(query, out.error()));
  // The last held record is sent only after git has succeeded.
  batcher.finish();
  return batcher.count();
}

}  // namespace ibis::git
