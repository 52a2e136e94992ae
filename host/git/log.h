#pragma once
// The commit log (`log`: one page of the whole history in date order) and one file's history
// across renames (`file_log`). Records are read from a fixed machine-readable format and written
// as JSON straight from views into git's output: `log` runs on every refresh with pages of
// thousands of commits.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"

namespace ibis::git {

// %H %P %an %ae %at %D %s, fields ended by 0x1F, records by 0x1E.
inline constexpr std::string_view kLogFormat = "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%D%x1f%s%x1e";
// The same fields with the record mark first and a field end after the subject, so that the
// name-status list that git prints after each commit becomes an eighth field.
inline constexpr std::string_view kFileLogFormat =
    "--format=%x1e%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%D%x1f%s%x1f";
inline constexpr std::uint32_t kFileLogLimit = 1000;

// One commit; views point into git's output.
struct Commit {
  std::string_view hash;
  std::string_view parents;  // git's space-separated parent list; see parent_hashes
  std::string_view author;
  std::string_view email;
  std::int64_t time = 0;  // author date, 0 when unreadable
  std::string_view refs;
  std::string_view subject;
};

std::vector<std::string_view> parent_hashes(std::string_view parents);

// Reads the records of a `log` run with kLogFormat in order; pieces that are not exactly seven
// fields (the empty piece after the last record, a subject holding 0x1F) are skipped.
class LogReader {
 public:
  explicit LogReader(std::string_view bytes) : rest_(bytes) {}
  std::optional<Commit> next();

 private:
  std::string_view rest_;
};

std::vector<Commit> parse_log(std::string_view bytes);

// The seven Commit members (hash, parents, author, email, time, refs, subject), inside an object
// the caller opened.
void write_commit_members(JsonWriter& w, const Commit& c);

// The JSON array of Commit for a `log` run's output.
std::string log_json(std::string_view bytes);

// The same array written while the output arrives in pieces cut anywhere: each record is written
// once its end mark is in, so git's whole output is never held.
class LogJsonStream {
 public:
  explicit LogJsonStream(std::size_t reserve = 0);
  void feed(std::string_view bytes);
  std::string finish();

 private:
  void write_records(std::string_view bytes);
  JsonWriter w_;
  std::string pending_;  // the start of a record whose end mark has not come yet
};

struct FileCommit {
  Commit commit;
  std::string_view path;                     // the file's path after this commit
  std::optional<std::string_view> old_path;  // set when this commit renamed or copied the file
};

// Reads a `file_log` run (kFileLogFormat with --name-status -z). `path` is the path asked for; a
// commit for which git lists no change keeps the path the newer commits led to.
std::vector<FileCommit> parse_file_log(std::string_view bytes, std::string_view path);
std::string file_log_json(std::string_view bytes, std::string_view path);

// What `log` walks, after "log": its start points and order. Nothing when no ref has a commit.
Result<std::optional<std::vector<std::string>>> history_walk_args(const std::filesystem::path& repo);

// The commands. Results are JSON text.
Result<std::string> log(const std::filesystem::path& repo, std::uint32_t limit, std::uint32_t skip);
Result<std::string> file_log(const std::filesystem::path& repo, const std::string& path);

}  // namespace ibis::git
