/*
 * Streams a blame of one file. blame reads the file's text, from the working tree or with cat-file
 * at a commit, and sends it whole as {"text":[...]}. It then runs git blame --incremental and
 * sends each batch of finished records as {"records":[...]} while git writes them. parse_blame
 * reads a growing buffer and reports how many bytes make up whole records, so the output callback
 * keeps only the unfinished tail. The result is {"lines":N}, the text's line count.
 */
#include "git/blame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/parse.h"
#include "base/path.h"
#include "base/text.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

// Full hashes only: 40 or 64 lowercase hex digits; uppercase or abbreviated forms are refused.
bool is_hash(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// At most 9 digits, so the value stays below 10^9 and cannot overflow; "0" is accepted.
std::optional<std::uint32_t> line_number(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

// Anything but an optional sign and digits gives 0, as does a value near overflow: "+1700" gives
// 1700, "-5" gives -5, "12a" gives 0.
std::int64_t signed_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::int64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return 0;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

// "author-mail <a@x>" keeps the brackets; the page wants the address.
std::string_view without_brackets(std::string_view s) {
  // Only a pair of brackets around the whole value is removed: "<>" gives an empty address, and
  // "a@x" stays as it is.
  if (s.size() >= 2 && s.front() == '<' && s.back() == '>') return s.substr(1, s.size() - 2);
  return s;
}

// The commit part exists only once one of its header lines arrives; a record without any is sent
// with commit null.
BlameCommit& commit_of(BlameRecord& r) {
  if (!r.commit) r.commit.emplace();
  return *r.commit;
}

}  // namespace

// Undoes C-style quoting of a name in double quotes; anything not so quoted is returned unchanged.
std::string unquote_path(std::string_view name) {
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::string out;
  out.reserve(name.size());
  const auto body = name.substr(1, name.size() - 2);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '\\' || i + 1 >= body.size()) {
      out += c;
      continue;
    }
    const char e = body[++i];
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      default:
        // Three octal digits with the first at most 3 make one byte no larger than 255: \101 gives
        // 64 + 0 + 1 = 65, an A.
        if (e >= '0' && e <= '3' && i + 2 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7' &&
            body[i + 2] >= '0' && body[i + 2] <= '7') {
          out += static_cast<char>(((e - '0') << 6) | ((body[i + 1] - '0') << 3) | (body[i + 2] - '0'));
          i += 2;
        } else {
          out += e;  // \" and \\ stand for themselves
        }
    }
  }
  return out;
}

// A record opens with a line of hash, original line, final line and count, gathers key-value lines
// and closes at filename. consumed stops after the last closed record, so a half-read record is
// parsed again from its header on the next call.
BlameChunk parse_blame(std::string_view bytes) {
  BlameChunk chunk;
  std::optional<BlameRecord> current;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) break;  // an unfinished line waits for the next call
    const auto line = bytes.substr(at, lf - at);
    at = lf + 1;
    if (!current) {
      std::array<std::string_view, 4> f;
      // While no record is open, any line that is not such a header is skipped.
      if (!parse::split_exact(line, ' ', f) || !is_hash(f[0])) continue;
      const auto orig = line_number(f[1]), final_line = line_number(f[2]), count = line_number(f[3]);
      if (!orig || !final_line || !count) continue;
      current.emplace();
      current->hash = f[0];
      current->orig_line = *orig;
      current->line = *final_line;
      current->count = *count;
      continue;
    }
    const auto space = line.find(' ');
    const auto key = line.substr(0, space);
    const auto value = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    BlameRecord& r = *current;
    if (key == "filename") {
      r.path = unquote_path(value);
      chunk.records.push_back(std::move(r));
      current.reset();
      chunk.consumed = at;
    } else if (key == "author") {
      commit_of(r).author = value;
    } else if (key == "author-mail") {
      commit_of(r).email = without_brackets(value);
    } else if (key == "author-time") {
      commit_of(r).time = signed_number(value);
    } else if (key == "author-tz") {
      commit_of(r).tz = value;
    } else if (key == "summary") {
      commit_of(r).summary = value;
    } else if (key == "boundary") {
      commit_of(r).boundary = true;
    } else if (key == "previous") {
      // previous holds a hash and the earlier path; a value whose first word is no hash leaves
      // both empty, which the JSON sends as null.
      const auto gap = value.find(' ');
      if (gap != std::string_view::npos && is_hash(value.substr(0, gap))) {
        r.previous = value.substr(0, gap);
        r.previous_path = unquote_path(value.substr(gap + 1));
      }
    }
  }
  return chunk;
}

std::string blame_records_json(const std::vector<BlameRecord>& records) {
  JsonWriter w(records.size() * 160 + 16);
  w.begin_object().key("records").begin_array();
  for (const auto& r : records) {
    w.begin_object();
    w.key("hash").string(r.hash);
    w.key("orig").number(r.orig_line);
    w.key("line").number(r.line);
    w.key("count").number(r.count);
    w.key("path").path(r.path);
    if (r.previous.empty()) {
      w.key("previous").null().key("previousPath").null();
    } else {
      w.key("previous").string(r.previous).key("previousPath").path(r.previous_path);
    }
    w.key("commit");
    if (r.commit) {
      const auto& c = *r.commit;
      w.begin_object()
          .key("author").string(c.author)
          .key("email").string(c.email)
          .key("time").number(c.time)
          .key("tz").string(c.tz)
          .key("summary").string(c.summary)
          .key("boundary").boolean(c.boundary)
          .end_object();
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array().end_object();
  return w.take();
}

// One string per line, split on newlines, and a final newline adds no empty entry: "a\nb" and
// "a\nb\n" both give two entries, "a\n\nb" gives three, and empty text gives none.
std::string blame_text_json(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8 + 16);
  out += "{\"text\":[";
  bool first = true;
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) lf = bytes.size();
    if (!first) out += ',';
    first = false;
    text::append_json_bytes(out, bytes.substr(at, lf - at));
    at = lf + 1;
  }
  out += "]}";
  return out;
}

namespace {

// git's own test: a NUL among the first 8 000 bytes makes a file binary.
bool looks_binary(std::string_view bytes) {
  return bytes.substr(0, 8000).find('\0') != std::string_view::npos;
}

Command command_in(const std::filesystem::path& repo, std::vector<std::string> args) {
  Command c = base_git_command(repo);
  c.args.insert(c.args.end(), args.begin(), args.end());
  return c;
}

Result<std::string> read_working_file(const std::filesystem::path& repo, const std::string& path) {
  std::ifstream in(repo / utf8_path(path), std::ios::binary);
  if (!in || std::filesystem::is_directory(repo / utf8_path(path)))
    return fail(path + " is not in the working tree");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Result<std::string> blame(const std::filesystem::path& repo, const std::string& path, const BlameOptions& options,
                          bridge::Channel& lines, CancelToken* cancel) {
  // The path must be relative to the repository; it follows "--" in the command, so a leading dash
  // is not read as an option.
  if (path.empty() || path.starts_with("/")) return fail("Invalid file name: " + path);
  // The commit comes before "--" as an argument, so an empty one or one starting with a dash is
  // refused.
  if (options.rev && (options.rev->empty() || options.rev->starts_with("-")))
    return fail("Invalid commit: " + *options.rev);

  Result<std::string> content = std::string();
  if (options.rev) {
    GitRun read;
    read.cancel = cancel;
    content = run_git(command_in(repo, {"cat-file", "blob", *options.rev + ":" + path}), read);
    // Cancellation keeps its own failure; any other cat-file failure is reported as the file not
    // being at that commit.
    if (!content && content.error() == kCancelled) return content.failure();
    if (!content) {
      // A 40-character revision is shortened to its first 8 characters in the message; other
      // revisions are shown as given.
      const auto shown = options.rev->size() == 40 ? options.rev->substr(0, 8) : *options.rev;
      return fail(path + " does not exist at " + shown);
    }
  } else {
    content = read_working_file(repo, path);
    if (!content) return content.failure();
  }
  if (looks_binary(*content)) return fail(path + " is a binary file; blame shows text files only");
  // Counts lines the way blame_text_json splits them: "a\nb" gives 1 newline plus 1 for the
  // unfinished last line = 2, and "a\nb\n" gives 2 + 0 = 2.
  const std::size_t total = content->empty() ? 0
                            : static_cast<std::size_t>(std::count(content->begin(), content->end(), '\n')) +
                                  (content->back() == '\n' ? 0 : 1);
  // The text goes out before blame starts, and the copy is freed before the run.
  lines.send_json(blame_text_json(*content));
  content = std::string();

  Command c = base_git_command(repo);
  c.args.insert(c.args.end(), {"blame", "--incremental"});
  if (options.ignore_whitespace) c.args.push_back("-w");
  if (options.detect_moves) c.args.insert(c.args.end(), {"-M", "-C"});
  if (options.rev) c.args.push_back(*options.rev);
  c.args.insert(c.args.end(), {"--", path});

  // Records are cut anywhere by the pipe: the unfinished tail waits for the next piece.
  std::string pending;
  GitRun how;
  how.cancel = cancel;
  // Each piece of output is added to pending and parsed from its start; records found are sent at
  // once, and only their bytes are dropped.
  how.on_output = [&pending, &lines](std::string_view bytes) {
    pending.append(bytes);
    auto chunk = parse_blame(pending);
    if (!chunk.records.empty()) lines.send_json(blame_records_json(chunk.records));
    pending.erase(0, chunk.consumed);
  };
  auto out = run_git(c, how);
  // A failed or cancelled blame returns its failure even after the text and some records were
  // sent.
  if (!out) return out.failure();
  JsonWriter w;
  w.begin_object().key("lines").number(static_cast<std::uint64_t>(total)).end_object();
  return w.take();
}

}  // namespace ibis::git
