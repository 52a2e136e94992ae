#pragma once
// Who last changed each line of a file (`blame`): git blame --incremental, read while git writes,
// each batch of line ranges sent on a channel as soon as it is complete. The file's own text goes
// first, so the page can show the lines before git has attributed any of them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "bridge/channel.h"

namespace ibis::git {

// The commit's own details, which git prints only with the first range it blames on that commit.
struct BlameCommit {
  std::string_view author;
  std::string_view email;  // without the angle brackets
  std::int64_t time = 0;
  std::string_view tz;
  std::string_view summary;
  bool boundary = false;  // the oldest commit git looked at (a root, or a --since edge)
};

// One range of the final file that one commit gave: `count` lines from line `line`, which were
// line `orig_line` of `path` in that commit.
struct BlameRecord {
  std::string_view hash;
  std::uint32_t orig_line = 0;
  std::uint32_t line = 0;
  std::uint32_t count = 0;
  std::optional<BlameCommit> commit;
  std::string path;  // unquoted bytes
  std::string_view previous;  // the commit before this change, empty when there is none
  std::string previous_path;
};

struct BlameChunk {
  std::vector<BlameRecord> records;
  // Bytes of the input that the records used: the rest is an unfinished record, which the next
  // call gets again with what follows it.
  std::size_t consumed = 0;
};

// The complete records of git blame --incremental output; views point into `bytes`. Lines that are
// neither a range header nor a known key are skipped, and so is a record whose header is unreadable.
BlameChunk parse_blame(std::string_view bytes);

// git's C-style quoting of a file name ("\"a\\tb\"" -> "a\tb"); unquoted names come back as they are.
std::string unquote_path(std::string_view name);

// {"records":[...]}: one object per record (hash, orig, line, count, path, previous, previousPath,
// commit: {author, email, time, tz, summary, boundary} or null).
std::string blame_records_json(const std::vector<BlameRecord>& records);

// {"text":[...]}: the lines of `bytes` without their LF, each in the escaped form of
// text::escape_bytes, so no byte is lost; a last line without LF counts.
std::string blame_text_json(std::string_view bytes);

inline constexpr std::string_view kNotCommittedHash = "0000000000000000000000000000000000000000";

struct BlameOptions {
  std::optional<std::string> rev;  // nothing: the working tree's file
  bool ignore_whitespace = false;
  bool detect_moves = false;
};

// git blame --incremental [-w] [-M -C] [rev] -- path: sends the text, then each batch of records on
// `lines`, and answers {"lines": N} when git ends. Fails with one text for a binary file, a path
// that is not there at `rev` and anything git refuses; with kCancelled once `cancel` is cancelled,
// which ends git at once.
Result<std::string> blame(const std::filesystem::path& repo, const std::string& path, const BlameOptions& options,
                          bridge::Channel& lines, CancelToken* cancel = nullptr);

}  // namespace ibis::git
