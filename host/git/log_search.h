#pragma once
// History search (`log_search`): one `git log` over the same start points and order as `log`,
// limited by the message, the author, a hash prefix, a path or the text a commit's diff adds or
// removes. Matching commits go out in batches while git still walks (a content search takes git
// many seconds), as arrays of the same records `log` answers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/result.h"

namespace ibis::git {

enum class SearchField { Message, Author, Hash, Path, Content };

struct SearchQuery {
  std::string text;
  SearchField field = SearchField::Message;
  bool regex = false;
  bool ignore_case = false;
  std::uint32_t limit = 0;  // 0: every match
};

// "message", "author", "hash", "path", "content".
Result<SearchField> search_field(std::string_view name);

// The query checked: a clear text for an empty one, a NUL, or a hash that is not hexadecimal.
Result<void> check_search(const SearchQuery& query);

// git's arguments after "log" and the walk's start points: what limits the walk (and the path
// after "--"). `path_is_file` follows a single file across renames.
std::vector<std::string> search_args(const SearchQuery& query, bool path_is_file);

// git's failure for an invalid regular expression, made into one line of our own; other failures
// pass unchanged.
std::string search_failure_text(const SearchQuery& query, std::string git_text);

// Each batch is a JSON array of commit records. Answers how many commits matched; fails with
// kCancelled when `cancel` ended it.
using SearchBatch = std::function<void(std::string json)>;
Result<std::uint64_t> log_search(const std::filesystem::path& repo, const SearchQuery& query,
                                 const SearchBatch& batch, CancelToken* cancel = nullptr);

// Cuts git's output (kLogFormat records, arriving in pieces cut anywhere) into batches: every piece
// that completes records gives one batch of them. A hash prefix keeps only the records it starts.
class SearchBatcher {
 public:
  SearchBatcher(SearchBatch batch, std::string hash_prefix, std::uint32_t limit)
      : batch_(std::move(batch)), prefix_(std::move(hash_prefix)), limit_(limit) {}
  void feed(std::string_view bytes);
  void finish();
  std::uint64_t count() const { return count_; }
  bool full() const { return limit_ != 0 && count_ >= limit_; }

 private:
  void send(std::string_view records);
  SearchBatch batch_;
  std::string prefix_;
  std::uint32_t limit_;
  std::string pending_;
  std::uint64_t count_ = 0;
};

}  // namespace ibis::git
