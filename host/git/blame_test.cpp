#include "git/blame.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.h"
#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// Keeps every message as the JSON it was sent as.
class JsonSink final : public bridge::ChannelSink {
 public:
  // Called after the lock is released, so the callback runs without holding mutex_;
  // CancelEndsTheRun uses it to cancel as soon as the first message arrives.
  std::function<void()> on_message;
  // Each text is parsed on arrival, so a message that is not valid JSON throws out of message
  // instead of being stored.
  void message(std::uint64_t, std::string text) override {
    {
      std::lock_guard lock(mutex_);
      messages.push_back(json::parse(text));
    }
    if (on_message) on_message();
  }
  // Tests look only at the messages, so the end of a channel is ignored.
  void end(std::uint64_t) override {}
  std::mutex mutex_;
  std::vector<json> messages;
};

// One repeated digit per hash, so render's two-character prefix tells them apart as "11" and "22".
const std::string h1 = "1111111111111111111111111111111111111111";
const std::string h2 = "2222222222222222222222222222222222222222";

// git blame --incremental as git 2.39 writes it: the first range of a commit carries its details,
// later ones only the range, `previous` and `filename`; a name with a tab is quoted.
const std::string kIncremental =
    h2 + " 2 2 1\n"
    "author B\n"
    "author-mail <b@x>\n"
    "author-time 1700000060\n"
    "author-tz +0100\n"
    "committer B\n"
    "committer-mail <b@x>\n"
    "committer-time 1700000060\n"
    "committer-tz +0100\n"
    "summary two words\n"
    "previous " + h1 + " \"old\\tname\"\n"
    "filename \"new\\303\\251\"\n" +
    h1 + " 1 1 1\n"
    "author A\n"
    "author-mail <a@x>\n"
    "author-time 1700000000\n"
    "author-tz +0000\n"
    "committer A\n"
    "committer-mail <a@x>\n"
    "committer-time 1700000000\n"
    "committer-tz +0000\n"
    "summary one\n"
    "boundary\n"
    "filename old\tname\n" +
    h2 + " 4 3 2\n"
    "previous " + h1 + " \"old\\tname\"\n"
    "filename \"new\\303\\251\"\n";

// Flattens a record into one comparable string: two hash characters, orig_line, line, count, then
// the path in brackets. previous and the commit details are added only when present, so the third
// record of kIncremental renders as "22 4 3 2 [...] prev 11 [...]" with no braces.
std::string render(const BlameRecord& r) {
  std::string out = std::string(r.hash.substr(0, 2)) + " " + std::to_string(r.orig_line) + " " + std::to_string(r.line) + " " +
                    std::to_string(r.count) + " [" + r.path + "]";
  if (!r.previous.empty()) out += " prev " + std::string(r.previous.substr(0, 2)) + " [" + r.previous_path + "]";
  if (r.commit) {
    const auto& c = *r.commit;
    out += " {" + std::string(c.author) + " <" + std::string(c.email) + "> " + std::to_string(c.time) + " " +
           std::string(c.tz) + " " + std::string(c.summary) + (c.boundary ? " boundary" : "") + "}";
  }
  return out;
}

std::vector<std::string> render_all(const std::vector<BlameRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(render(r));
  return out;
}

TEST(BlameParse, IncrementalRecords) {
  const auto chunk = parse_blame(kIncremental);
  EXPECT_EQ(chunk.consumed, kIncremental.size());
  EXPECT_EQ(render_all(chunk.records),
            (std::vector<std::string>{
                "22 2 2 1 [new\xc3\xa9] prev 11 [old\tname] {B <b@x> 1700000060 +0100 two words}",
                "11 1 1 1 [old\tname] {A <a@x> 1700000000 +0000 one boundary}",
                "22 4 3 2 [new\xc3\xa9] prev 11 [old\tname]",
            }));
}

// The pipe cuts git's output anywhere: feeding it in two pieces at every point, the way blame
// does (keeping the unfinished tail), gives the same records as reading it whole.
TEST(BlameParse, EverySplitPointGivesTheSameRecords) {
  const auto whole = render_all(parse_blame(kIncremental).records);
  // cut goes from 0 through size inclusive, so an empty first piece and the whole input as the
  // first piece are both tried.
  for (std::size_t cut = 0; cut <= kIncremental.size(); ++cut) {
    std::string pending = kIncremental.substr(0, cut);
    std::vector<std::string> got;
    auto first = parse_blame(pending);
    for (auto& s : render_all(first.records)) got.push_back(s);
    // Dropping only the consumed bytes and appending the rest mirrors how blame keeps the
    // unfinished tail for the next read.
    pending.erase(0, first.consumed);
    pending += kIncremental.substr(cut);
    auto second = parse_blame(pending);
    for (auto& s : render_all(second.records)) got.push_back(s);
    // After the second call nothing is left over, because the joined input ends with a complete
    // record.
    EXPECT_EQ(second.consumed, pending.size()) << cut;
    EXPECT_EQ(got, whole) << "cut at " << cut;
  }
}

TEST(BlameParse, BadInput) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> expected;
    std::size_t consumed;
  } cases[] = {
      {"empty", "", {}, 0},
      {"unfinished record", h1 + " 1 1 1\nauthor A\n", {}, 0},
      {"header without count", h1 + " 1 1\nfilename f\n", {}, 0},
      {"short hash", "abc 1 1 1\nfilename f\n", {}, 0},
      {"number not a number", h1 + " 1 x 1\nfilename f\n", {}, 0},
      {"junk before a record", "junk\n" + h1 + " 1 1 1\nfilename f\n", {"11 1 1 1 [f]"}, 0},
      {"unknown keys ignored", h1 + " 1 1 1\nnew-key v\nfilename f\n", {"11 1 1 1 [f]"}, 0},
  };
  // The junk line before a header is skipped, and an unknown key inside a record does not stop
  // that record from completing at its filename line.
  for (const auto& c : cases) {
    const auto chunk = parse_blame(c.bytes);
    EXPECT_EQ(render_all(chunk.records), c.expected) << c.what;
    // When no record completes, consumed stays 0, so a caller keeps every byte; this holds for
    // empty input, an unfinished record and an unreadable header alike.
    if (c.expected.empty()) {
      EXPECT_EQ(chunk.consumed, 0u) << c.what;
    }
  }
}

// Quoted names lose their quotes and their \t, \", \\, \n and three-digit octal escapes, each
// octal escape giving one raw byte even when the bytes are not UTF-8. A lone quote is not a quoted
// name and comes back unchanged.
TEST(BlameParse, UnquotePath) {
  const struct {
    std::string quoted, bytes;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"\"a\\tb\"", "a\tb"},
      {"\"q\\\"uote\\\\\"", "q\"uote\\"},
      {"\"caf\\303\\251\"", "caf\xc3\xa9"},
      {"\"bad\\351\"", "bad\xe9"},
      {"\"nl\\n\"", "nl\n"},
      {"\"", "\""},
  };
  for (const auto& c : cases) EXPECT_EQ(unquote_path(c.quoted), c.bytes) << c.quoted;
}

// Lines split at LF only, so a CR stays on its line. "\n\n" gives two empty lines, a last line
// without LF still counts, and "" gives none. A byte that is not UTF-8 comes back in
// escape_bytes's form, which the expected value shows as a NUL followed by the byte's hex digits.
TEST(BlameParse, TextKeepsEveryByte) {
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"crlf\r\nx", {"crlf\r", "x"}},
      {"caf\xe9\n", {"caf\0E9"s}},
  };
  for (const auto& c : cases) {
    const auto j = json::parse(blame_text_json(c.bytes));
    EXPECT_EQ(j["text"].get<std::vector<std::string>>(), c.lines);
  }
}

// The JSON path is the unquoted bytes and email has no angle brackets. The third record had no
// details in the input, so its commit is null rather than absent.
TEST(BlameParse, RecordsJson) {
  const auto j = json::parse(blame_records_json(parse_blame(kIncremental).records));
  ASSERT_EQ(j["records"].size(), 3u);
  EXPECT_EQ(j["records"][0], json::parse(R"({"hash":")" + h2 + R"(","orig":2,"line":2,"count":1,"path":"new\u00e9",
     "previous":")" + h1 + R"(","previousPath":"old\tname",
     "commit":{"author":"B","email":"b@x","time":1700000060,"tz":"+0100","summary":"two words","boundary":false}})"));
  EXPECT_TRUE(j["records"][2]["commit"].is_null());
}

// ---- Against real git.

struct LineOwner {
  // Compared field by field between blame's records and porcelain's output: commit hash, line
  // number in that commit, and the path there.
  std::string hash;
  std::uint32_t orig = 0;
  std::string path;
  bool operator==(const LineOwner&) const = default;
};

// Used only in gtest failure messages; eight hash characters are enough to tell the commits apart.
std::ostream& operator<<(std::ostream& os, const LineOwner& o) {
  return os << o.hash.substr(0, 8) << ":" << o.orig << ":" << o.path;
}

// git blame --porcelain: each final line's commit, original line and path, and its text.
void read_porcelain(const std::string& out, std::map<std::uint32_t, LineOwner>& owners,
                    std::vector<std::string>& text) {
  std::map<std::string, std::string> paths;  // a commit's filename, printed only with its first line in porcelain
  std::size_t at = 0;
  LineOwner current;
  std::uint32_t final_line = 0;
  // A line starting with a tab is file content and closes the current final line's entry. A first
  // word of 40 characters starts a new entry, and "filename" sets that entry's path.
  while (at < out.size()) {
    auto lf = out.find('\n', at);
    const std::string line = out.substr(at, lf - at);
    at = lf + 1;
    if (!line.empty() && line[0] == '\t') {
      // Porcelain omits filename on later lines of a commit, so the path is taken from that
      // commit's last entry and stored back for the ones that follow.
      if (current.path.empty()) current.path = paths[current.hash];
      paths[current.hash] = current.path;
      owners[final_line] = current;
      text.push_back(line.substr(1));
      continue;
    }
    const auto sp = line.find(' ');
    const auto key = line.substr(0, sp);
    if (key.size() == 40) {
      current = {};
      current.hash = key;
      // The offset 41 skips the hash and its space. Only the original and final line numbers are
      // read, and any group count after them is ignored.
      std::sscanf(line.c_str() + 41, "%u %u", &current.orig, &final_line);
    } else if (key == "filename") {
      current.path = unquote_path(line.substr(sp + 1));
    }
  }
}

struct Blamed {
  // Overwritten by run_blame with blame's own answer.
  Result<std::string> result = std::string();
  std::map<std::uint32_t, LineOwner> owners;
  std::vector<std::string> text;
  std::map<std::string, json> commits;
};

Blamed run_blame(const testing::Repo& repo, const std::string& path, const BlameOptions& options) {
  auto sink = std::make_shared<JsonSink>();
  bridge::Channel channel(sink);
  Blamed b;
  b.result = blame(repo.path(), path, options, channel);
  // Messages are read only after blame has returned, so no lock is taken here.
  for (const auto& m : sink->messages) {
    if (m.contains("text")) {
      for (const auto& t : m["text"]) b.text.push_back(text::unescape_bytes(t.get<std::string>()).value());
      continue;
    }
    for (const auto& r : m["records"]) {
      const auto hash = r["hash"].get<std::string>();
      if (!r["commit"].is_null()) b.commits[hash] = r["commit"];
      for (std::uint32_t i = 0; i < r["count"].get<std::uint32_t>(); ++i)
        b.owners[r["line"].get<std::uint32_t>() + i] = {
            hash, r["orig"].get<std::uint32_t>() + i, text::unescape_bytes(r["path"].get<std::string>()).value()};
    }
  }
  return b;
}

std::string lines(int from, int to, const std::string& word) {
  std::string out;
  for (int i = from; i <= to; ++i) out += word + " line " + std::to_string(i) + " with enough text to be moved\n";
  return out;
}

// A history with a rename, lines moved in from another file, a whitespace-only change, a line that
// is not UTF-8 and a change not yet committed.
class BlameRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commit("start", {{"old.txt", lines(1, 6, "first")}, {"other.txt", lines(1, 8, "other")}});
    repo.git({"mv", "old.txt", "new.txt"});
    repo.commit("rename", {{"new.txt", lines(1, 6, "first") + "caf\xe9 latin-1\n"}});
    // Lines of other.txt move into new.txt.
    repo.commit("move", {{"new.txt", lines(1, 3, "first") + lines(1, 8, "other") + lines(4, 6, "first") +
                                         "caf\xe9 latin-1\n"},
                         {"other.txt", "left\n"}});
    reformat = repo.commit("spaces", {{"new.txt", lines(1, 2, "first") + "  first line 3 with enough text to be moved\n" +
                                                      lines(1, 8, "other") + lines(4, 6, "first") + "caf\xe9 latin-1\n"}});
    repo.write("new.txt", lines(1, 2, "first") + "  first line 3 with enough text to be moved\n" + lines(1, 8, "other") +
                              lines(4, 6, "first") + "caf\xe9 latin-1\nnot committed\n");
  }

  // flags must be the git flags that match options; each caller pairs them by hand. The line count
  // in blame's answer must equal the number of porcelain text lines.
  void expect_porcelain_agrees(const BlameOptions& options, std::vector<std::string> flags) {
    std::vector<std::string> args = {"blame", "--porcelain"};
    args.insert(args.end(), flags.begin(), flags.end());
    // The rev goes before "--", where blame puts it as well.
    if (options.rev) args.push_back(*options.rev);
    args.insert(args.end(), {"--", "new.txt"});
    std::map<std::uint32_t, LineOwner> owners;
    std::vector<std::string> text;
    read_porcelain(repo.git(args), owners, text);
    const auto b = run_blame(repo, "new.txt", options);
    ASSERT_TRUE(b.result.ok()) << b.result.error();
    EXPECT_EQ(b.owners, owners);
    EXPECT_EQ(b.text, text);
    EXPECT_EQ(json::parse(*b.result)["lines"], text.size());
  }

  testing::Repo repo;
  std::string reformat;
};

// HEAD~1 is the "move" commit, so those two runs blame a committed file without the whitespace
// change or the uncommitted line.
TEST_F(BlameRepo, AgreesWithPorcelain) {
  expect_porcelain_agrees({}, {});
  expect_porcelain_agrees({.rev = std::nullopt, .ignore_whitespace = true}, {"-w"});
  expect_porcelain_agrees({.rev = std::nullopt, .ignore_whitespace = false, .detect_moves = true}, {"-M", "-C"});
  expect_porcelain_agrees({.rev = std::nullopt, .ignore_whitespace = true, .detect_moves = true}, {"-w", "-M", "-C"});
  expect_porcelain_agrees({.rev = "HEAD~1"}, {});
  expect_porcelain_agrees({.rev = "HEAD~1", .ignore_whitespace = false, .detect_moves = true}, {"-M", "-C"});
}

// Each option is checked by one line whose owner it should change, against the plain run.
TEST_F(BlameRepo, WhatEachOptionChanges) {
  const auto plain = run_blame(repo, "new.txt", {});
  ASSERT_TRUE(plain.result.ok()) << plain.result.error();
  ASSERT_EQ(plain.text.size(), 16u);
  // The reformatted line, the moved lines and the uncommitted line.
  EXPECT_EQ(plain.owners.at(3).hash, reformat);
  const auto move_commit = plain.owners.at(4).hash;
  EXPECT_EQ(plain.owners.at(16).hash, kNotCommittedHash);
  // The uncommitted line's record still carries commit details, with git's own author text.
  EXPECT_EQ(plain.commits.at(std::string(kNotCommittedHash))["author"], "Not Committed Yet");
  EXPECT_EQ(plain.text[14], "caf\xe9 latin-1");
  // The first lines came through the rename: their path is the old one.
  EXPECT_EQ(plain.owners.at(1).path, "old.txt");

  const auto w = run_blame(repo, "new.txt", {.rev = std::nullopt, .ignore_whitespace = true});
  EXPECT_NE(w.owners.at(3).hash, reformat);
  const auto moved = run_blame(repo, "new.txt", {.rev = std::nullopt, .ignore_whitespace = false, .detect_moves = true});
  EXPECT_NE(moved.owners.at(4).hash, move_commit);
  EXPECT_EQ(moved.owners.at(4).path, "other.txt");
}

// git's own blame.ignoreRevsFile holds: the reformatting commit is passed over.
TEST_F(BlameRepo, IgnoreRevsFileHonoured) {
  // blame runs with no options here, so only git's configuration can make it skip reformat;
  // porcelain reads the same configuration and must still agree.
  repo.write(".git-blame-ignore-revs", reformat + "\n");
  repo.git({"config", "blame.ignoreRevsFile", ".git-blame-ignore-revs"});
  const auto b = run_blame(repo, "new.txt", {});
  ASSERT_TRUE(b.result.ok()) << b.result.error();
  EXPECT_NE(b.owners.at(3).hash, reformat);
  expect_porcelain_agrees({}, {});
}

// Walking back: the range's previous commit and path blame the file as it was before.
TEST_F(BlameRepo, BlameAtPreviousFollowsTheRename) {
  auto sink = std::make_shared<JsonSink>();
  bridge::Channel channel(sink);
  ASSERT_TRUE(blame(repo.path(), "new.txt", {.rev = "HEAD"}, channel).ok());
  std::string previous, previous_path;
  for (const auto& m : sink->messages)
    if (m.contains("records"))
      for (const auto& r : m["records"])
        if (r["line"] == 1) previous = r["previous"].is_null() ? "" : r["previous"].get<std::string>();
  // Line 1 comes from the first commit, which has no previous.
  EXPECT_EQ(previous, "");
  // HEAD~3 is "start", where old.txt still had its six lines under its old name.
  const auto before = run_blame(repo, "old.txt", {.rev = "HEAD~3"});
  ASSERT_TRUE(before.result.ok()) << before.result.error();
  EXPECT_EQ(before.text.size(), 6u);
}

TEST_F(BlameRepo, ClearFailures) {
  // The NUL byte is what marks this file as binary.
  repo.commit("binary", {{"image.bin", "PNG\0\x01\x02"s}});
  const struct {
    std::string path;
    const char* rev;  // nullptr: the working tree
    std::string error;
  } cases[] = {
      {"image.bin", nullptr, "image.bin is a binary file; blame shows text files only"},
      {"image.bin", "HEAD", "image.bin is a binary file; blame shows text files only"},
      {"old.txt", "HEAD", "old.txt does not exist at HEAD"},
      {"missing.txt", nullptr, "missing.txt is not in the working tree"},
      {"new.txt", "--output=x", "Invalid commit: --output=x"},
      {"new.txt", "no-such-branch", "new.txt does not exist at no-such-branch"},
  };
  for (const auto& c : cases) {
    BlameOptions options;
    // A null rev leaves options.rev empty, which means the working tree.
    if (c.rev) options.rev = c.rev;
    const auto b = run_blame(repo, c.path, options);
    ASSERT_FALSE(b.result.ok()) << c.path;
    // A rev beginning with "-" is refused as an invalid commit, while an unknown branch reports
    // the path as missing at that rev.
    EXPECT_EQ(b.result.error(), c.error);
    EXPECT_TRUE(b.owners.empty());
  }
  // An untracked file: git's own text.
  repo.write("untracked.txt", "x\n");
  // The wording here is git's own, so only the file's name is checked.
  const auto b = run_blame(repo, "untracked.txt", {});
  ASSERT_FALSE(b.result.ok());
  EXPECT_NE(b.result.error().find("untracked.txt"), std::string::npos) << b.result.error();
}

// A newer blame or a closed view cancels the run: git ends and the answer says so.
TEST_F(BlameRepo, CancelEndsTheRun) {
  // Cancelling is checked both for the working tree's file and for a file at a rev.
  for (const bool at_rev : {false, true}) {
    CancelToken cancel;
    auto sink = std::make_shared<JsonSink>();
    // Cancelling inside the first message lets only the text through; git is ended before any
    // record is sent.
    sink->on_message = [&cancel] { cancel.cancel(); };  // once the text is sent, before git blames
    bridge::Channel channel(sink);
    BlameOptions options;
    if (at_rev) options.rev = "HEAD";
    const auto result = blame(repo.path(), "new.txt", options, channel, &cancel);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kCancelled);
    EXPECT_EQ(sink->messages.size(), 1u);
  }
  // Cancelled before it starts: not even the file is read from git.
  CancelToken early;
  // Already cancelled: blame returns kCancelled before reading the file, so the sink stays empty.
  early.cancel();
  auto sink = std::make_shared<JsonSink>();
  bridge::Channel channel(sink);
  const auto result = blame(repo.path(), "new.txt", {.rev = "HEAD"}, channel, &early);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kCancelled);
  EXPECT_TRUE(sink->messages.empty());
}

}  // namespace
}  // namespace ibis::git
