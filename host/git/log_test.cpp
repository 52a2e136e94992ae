/*
 * Tests the parsers for `log` and `file_log` output: into Commit and FileCommit, into JSON, and
 * through the incremental LogJsonStream fed in arbitrary pieces. They then run both commands
 * against real git in temporary repositories. FakeGit with kRunRealGit records the exact argument
 * lists. record and file_record build raw output bytes in each command's format. The two render
 * overloads reduce a parsed struct to one line, so a table case compares as a vector of strings.
 */
#include "git/log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "testing/fake_git.h"
#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using namespace std::string_literals;
using nlohmann::json;

// One record as `log` prints it with kLogFormat: fields joined by 0x1F, then 0x1E and git's LF.
std::string record(const std::vector<std::string>& fields) {
  std::string out;
  // No separator goes before the first field: {"a", "b"} gives "a\x1fb\x1e\n".
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "\x1f" : "") + fields[i];
  return out + "\x1e\n";
}

// Each parent is followed by ";": a root commit renders "[]" and two parents render "[p1;p2;]".
std::string render(const Commit& c) {
  std::string out = std::string(c.hash) + " [";
  for (auto p : parent_hashes(c.parents)) out += std::string(p) + ";";
  return out + "] " + std::string(c.author) + " <" + std::string(c.email) + "> " + std::to_string(c.time) +
         " (" + std::string(c.refs) + ") " + std::string(c.subject);
}

TEST(LogParse, RecordTable) {
  // The fields follow the format string checked below: hash, space-separated parents, author,
  // email, author time, decoration and subject.
  const std::vector<std::string> seven = {"h1", "p1 p2", "Ada", "ada@x", "1700000000", "HEAD -> main", "Merge"};
  // The expected lines show the parser's rules. A record with other than seven fields is dropped,
  // and its neighbours are kept. A 0x1F inside a subject makes eight fields, so that record is
  // dropped. An unparsable time becomes 0, and signed times are accepted. Leading LFs are ignored,
  // and a last record without 0x1E is still read.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> expected;
  } cases[] = {
      {"empty output", "", {}},
      {"seven fields", record(seven), {"h1 [p1;p2;] Ada <ada@x> 1700000000 (HEAD -> main) Merge"}},
      {"root commit, no refs", record({"h0", "", "A", "e", "5", "", "init"}), {"h0 [] A <e> 5 () init"}},
      {"octopus, parents in order", record({"h", "c b a", "A", "e", "1", "", "s"}), {"h [c;b;a;] A <e> 1 () s"}},
      {"six fields skipped", record({"h", "", "A", "e", "1", "s"}), {}},
      {"subject holding 0x1F skipped", record({"h", "", "A", "e", "1", "", "sub\x1fject"}), {}},
      {"nine fields skipped", record({"h", "", "A", "e", "1", "", "s", "x", "y"}), {}},
      {"ten fields skipped", record({"h", "", "A", "e", "1", "", "s", "x", "y", "z"}), {}},
      {"date not a number", record({"h", "", "A", "e", "yesterday", "", "s"}), {"h [] A <e> 0 () s"}},
      {"signed dates", record({"a", "", "A", "e", "-86400", "", "s"}) + record({"b", "", "A", "e", "+7", "", "t"}),
       {"a [] A <e> -86400 () s", "b [] A <e> 7 () t"}},
      {"bad record between good ones",
       record({"a", "", "A", "e", "1", "", "s"}) + record({"junk"}) + record({"b", "a", "A", "e", "2", "", "t"}),
       {"a [] A <e> 1 () s", "b [a;] A <e> 2 () t"}},
      {"several leading LFs, no final separator", "\n\n" + record({"a", "", "A", "e", "1", "", "s"}) + "\n\nb\x1f\x1f" "A\x1f" "e\x1f" "2\x1f\x1f" "t",
       {"a [] A <e> 1 () s", "b [] A <e> 2 () t"}},
      {"subject with spaces and non-ASCII", record({"h", "", "Zo\xc3\xab", "z@e", "1", "tag: v1.0", "Fix  \xe2\x80\x9cit\xe2\x80\x9d"}),
       {"h [] Zo\xc3\xab <z@e> 1 (tag: v1.0) Fix  \xe2\x80\x9cit\xe2\x80\x9d"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& commit : parse_log(c.bytes)) got.push_back(render(commit));
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// An invalid byte (0xFF) is written as U+FFFD. The time "x" becomes 0, quotes are escaped, and
// parents become an array. Empty input gives "[]".
TEST(LogParse, WritesCommitRecords) {
  const auto bytes = record({"h1", "p1 p2", "Ada \xff", "ada@x", "-3", "HEAD -> main, origin/main", "say \"hi\""}) +
                     record({"h0", "", "A", "e", "x", "", ""});
  EXPECT_EQ(log_json(bytes),
            R"([{"hash":"h1","parents":["p1","p2"],"author":"Ada )" "\xef\xbf\xbd" R"(","email":"ada@x","time":-3,)"
            R"("refs":"HEAD -> main, origin/main","subject":"say \"hi\""},)"
            R"({"hash":"h0","parents":[],"author":"A","email":"e","time":0,"refs":"","subject":""}])");
  EXPECT_EQ(log_json(""), "[]");
}

TEST(LogParse, StreamCutAnywhereWritesTheSameArray) {
  // Git's output reaches the parser in pipe-sized pieces that cut records, fields and UTF-8
  // sequences anywhere; a bad record and a final piece without its end mark are in between.
  const std::string bytes = record({"h1", "p1 p2", "Zo\xc3\xab", "z@e", "1", "HEAD -> main", "say \"hi\""}) +
                            record({"junk"}) + record({"h0", "", "A", "e", "-2", "", "init"}) + "\n\nh9\x1f\x1f" "A\x1f" "e\x1f" "3\x1f\x1f" "t";
  const std::string whole = log_json(bytes);
  // The three commits are h1, h0 and h9. The junk record is dropped, and h9 has no end mark.
  ASSERT_EQ(json::parse(whole).size(), 3u);
  // Every first cut `a` is paired with every seventh second cut from `a` on, so some of the three
  // pieces are empty. The stride of 7 keeps the pairs near n²/14.
  for (std::size_t a = 0; a <= bytes.size(); ++a) {
    for (std::size_t b = a; b <= bytes.size(); b += 7) {
      LogJsonStream stream;
      stream.feed(std::string_view(bytes).substr(0, a));
      stream.feed(std::string_view(bytes).substr(a, b - a));
      stream.feed(std::string_view(bytes).substr(b));
      ASSERT_EQ(stream.finish(), whole) << "cut at " << a << " and " << b;
    }
  }
  // A feed of one byte at a time is the finest cut, and it must also give the same array.
  LogJsonStream byte_by_byte;
  for (char c : bytes) byte_by_byte.feed(std::string_view(&c, 1));
  EXPECT_EQ(byte_by_byte.finish(), whole);
}

// One commit as `file_log` prints it: 0x1E, eight fields, the name-status list after NUL and LF.
std::string file_record(const std::string& hash, const std::string& changes) {
  // The `s` suffix keeps the NUL. A plain literal would end at "\0" and drop the LF. The record
  // has a leading 0x1E and a 0x1F after the subject, as in file_log's format.
  return "\x1e" + hash + "\x1f\x1f" "A\x1f" "e\x1f" "1\x1f\x1f" "s\x1f" + "\0\n"s + changes;
}

// The old path is shown only when the record carries one, for a rename or a copy.
std::string render(const FileCommit& fc) {
  return std::string(fc.commit.hash) + " " + std::string(fc.path) +
         (fc.old_path ? " <- " + std::string(*fc.old_path) : "");
}

// These cases show path tracking. R and C entries give the new path and the old one, and their
// score digits are dropped. A commit with no listed change keeps the path carried from the newer
// records. A truncated entry counts as none, so c1 keeps the asked path. Only the first entry of a
// commit is used. Records with seven or nine fields are skipped.
TEST(FileLogParse, RecordTable) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> expected;
  } cases[] = {
      {"empty", "", {}},
      {"follows a rename to older names",
       file_record("c3", "M\0b.txt\0"s) + file_record("c2", "R100\0a.txt\0b.txt\0"s) +
           file_record("c1", "M\0a.txt\0"s) + file_record("c0", "A\0a.txt\0"s),
       {"c3 b.txt", "c2 b.txt <- a.txt", "c1 a.txt", "c0 a.txt"}},
      {"copy score dropped", file_record("c1", "C75\0src.c\0dst.c\0"s), {"c1 dst.c <- src.c"}},
      {"no change listed keeps the tracked path",
       file_record("c2", "R090\0old name\0new name\0"s) + file_record("m", "") + file_record("c1", "M\0old name\0"s),
       {"c2 new name <- old name", "m old name", "c1 old name"}},
      {"truncated list counts as none", file_record("c1", "R100\0a.txt\0"s), {"c1 asked"}},
      {"only the first entry", file_record("c1", "M\0x\0M\0y\0"s), {"c1 x"}},
      {"seven fields skipped", "\x1e" "h\x1f\x1f" "A\x1f" "e\x1f" "1\x1f\x1f" "s" + file_record("c1", "M\0asked\0"s),
       {"c1 asked"}},
      {"nine fields skipped", file_record("h", "M\0a\0"s) + "\x1f" "extra" + file_record("c1", "M\0asked\0"s),
       {"c1 asked"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // "asked" is the path the caller asked for, and it is the path tracked before any rename.
    for (const auto& fc : parse_file_log(c.bytes, "asked")) got.push_back(render(fc));
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// path and old_path come after the commit's members, and old_path is null when there was no
// rename.
TEST(FileLogParse, WritesPathMembersAfterCommit) {
  EXPECT_EQ(file_log_json(file_record("c2", "R100\0a.txt\0b.txt\0"s) + file_record("c1", "A\0a.txt\0"s), "b.txt"),
            R"([{"hash":"c2","parents":[],"author":"A","email":"e","time":1,"refs":"","subject":"s",)"
            R"("path":"b.txt","old_path":"a.txt"},)"
            R"({"hash":"c1","parents":[],"author":"A","email":"e","time":1,"refs":"","subject":"s",)"
            R"("path":"a.txt","old_path":null}])");
}

// --- against real git ---

json call_log(const testing::Repo& repo, std::uint32_t limit = 2000, std::uint32_t skip = 0) {
  // The defaults cover these small histories whole. A failure is recorded, and null JSON is
  // returned.
  auto r = log(repo.path(), limit, skip);
  if (!r) ADD_FAILURE() << r.error();
  return r ? json::parse(*r) : json();
}

std::vector<std::string> hashes(const json& commits) {
  std::vector<std::string> out;
  for (const auto& c : commits) out.push_back(c["hash"]);
  return out;
}

// With no commit at HEAD and no ref found by for-each-ref, the answer is "[]" and no `log` is run.
TEST(LogCommand, FreshRepositoryIsEmptyWithoutWalking) {
  testing::Repo repo;
  testing::FakeGit git(testing::kRunRealGit);
  auto r = log(repo.path(), 2000, 0);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "[]");
  EXPECT_EQ(git.calls(), (std::vector<std::vector<std::string>>{{"rev-parse", "--git-common-dir", "--verify", "-q", "HEAD"},
                                                                {"for-each-ref", "--count=1"}}));
}

// The arguments exclude stashes and the `refs/ibis-git/` refs, walk `--all` in date order, and
// turn limit and skip into `-n1` and `--skip=1`.
TEST(LogCommand, RunsOnePageWithFixedArguments) {
  testing::Repo repo;
  const auto c1 = repo.commit("one", {{"a.txt", "1\n"}});
  const auto c2 = repo.commit("two", {{"a.txt", "2\n"}});
  const auto c3 = repo.commit("three", {{"a.txt", "3\n"}});
  repo.git({"tag", "v1", c2});

  {
    testing::FakeGit git(testing::kRunRealGit);
    // Limit 1 and skip 1 give the second newest commit, which is c2, decorated as "tag: v1".
    const auto page = call_log(repo, 1, 1);
    EXPECT_EQ(hashes(page), std::vector<std::string>{c2});
    EXPECT_EQ(page[0]["refs"], "tag: v1");
    EXPECT_EQ(git.calls(),
              (std::vector<std::vector<std::string>>{
                  {"rev-parse", "--git-common-dir", "--verify", "-q", "HEAD"},
                  {"-c", "log.showSignature=false", "log", "--exclude=refs/stash", "--exclude=refs/ibis-git/*", "--all", "--date-order", "-n1",
                   "--skip=1", "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%D%x1f%s%x1e"}}));
  }

  const auto all = call_log(repo);
  EXPECT_EQ(hashes(all), (std::vector<std::string>{c3, c2, c1}));
  EXPECT_EQ(all[0]["refs"], "HEAD -> main");
  EXPECT_EQ(all[0]["parents"], json::array({c2}));
  EXPECT_EQ(all[2]["parents"], json::array());
  EXPECT_EQ(all[0]["author"], "Ada Lovelace");
  EXPECT_EQ(all[0]["email"], "ada@example.com");
  EXPECT_EQ(all[0]["subject"], "three");
  EXPECT_GT(all[0]["time"].get<std::int64_t>(), all[1]["time"].get<std::int64_t>());
}

// Parents keep git's order: the first parent, then the merged branches. The octopus gives merge, y
// and z.
TEST(LogCommand, MergeAndOctopusKeepParentOrder) {
  testing::Repo repo;
  const auto base = repo.commit("base", {{"a.txt", "a\n"}});
  repo.git({"checkout", "-q", "-b", "x"});
  const auto x = repo.commit("x", {{"x.txt", "x\n"}});
  repo.git({"checkout", "-q", "-b", "y", base});
  const auto y = repo.commit("y", {{"y.txt", "y\n"}});
  repo.git({"checkout", "-q", "-b", "z", base});
  const auto z = repo.commit("z", {{"z.txt", "z\n"}});
  repo.git({"checkout", "-q", "main"});
  const auto m = repo.commit("m", {{"m.txt", "m\n"}});
  repo.git({"merge", "-q", "--no-ff", "-m", "merge x", "x"});
  const auto merge = repo.head();
  repo.git({"merge", "-q", "--no-ff", "-m", "octopus", "y", "z"});
  const auto octopus = repo.head();

  const auto all = call_log(repo);
  std::map<std::string, json> by_hash;
  for (const auto& c : all) by_hash[c["hash"]] = c["parents"];
  EXPECT_EQ(by_hash[merge], json::array({m, x}));
  EXPECT_EQ(by_hash[octopus], json::array({merge, y, z}));
  EXPECT_EQ(all[0]["hash"], octopus);
}

// Both stashes, including the one made with `-u`, are kept out by `--exclude=refs/stash`.
TEST(LogCommand, StashesAreNeverListed) {
  testing::Repo repo;
  const auto c1 = repo.commit("one", {{"a.txt", "1\n"}});
  repo.write("a.txt", "changed\n");
  repo.git({"stash", "push", "-q", "-m", "wip"});
  repo.write("a.txt", "again\n");
  repo.write("new.txt", "untracked\n");
  repo.git({"stash", "push", "-q", "-u", "-m", "wip 2"});
  EXPECT_EQ(hashes(call_log(repo)), std::vector<std::string>{c1});
}

// The orphan checkout leaves HEAD unborn. `--all` still reaches main, whose decoration has no
// "HEAD ->".
TEST(LogCommand, UnbornHeadStillListsOtherBranches) {
  testing::Repo repo;
  const auto c1 = repo.commit("one", {{"a.txt", "1\n"}});
  repo.git({"checkout", "-q", "--orphan", "fresh"});
  const auto all = call_log(repo);
  EXPECT_EQ(hashes(all), std::vector<std::string>{c1});
  EXPECT_EQ(all[0]["refs"], "main");
}

TEST(LogCommand, NotARepositoryFailsWithGitsMessage) {
  testing::TempDir dir;
  auto r = log(dir.path(), 10, 0);
  ASSERT_FALSE(r);
  // rfind with position 0 checks only for a prefix.
  EXPECT_EQ(r.error().rfind("fatal: not a git repository", 0), 0u) << r.error();
}

TEST(FileLogCommand, FollowsARename) {
  testing::Repo repo;
  const auto c1 = repo.commit("add a", {{"a.txt", "line one\nline two\nline three\n"}});
  const auto c2 = repo.commit("edit a", {{"a.txt", "line one\nline two\nline three\nline four\n"}});
  repo.git({"mv", "a.txt", "b.txt"});
  const auto c3 = repo.commit("rename");
  const auto c4 = repo.commit("edit b", {{"b.txt", "line zero\nline one\nline two\nline three\nline four\n"}});
  repo.commit("unrelated", {{"other.txt", "x\n"}});

  testing::FakeGit git(testing::kRunRealGit);
  auto r = file_log(repo.path(), "b.txt");
  ASSERT_TRUE(r) << r.error();
  const auto all = json::parse(*r);
  ASSERT_EQ(hashes(all), (std::vector<std::string>{c4, c3, c2, c1}));
  const auto path_of = [&](std::size_t i) { return all[i]["path"].get<std::string>(); };
  EXPECT_EQ(path_of(0), "b.txt");
  EXPECT_TRUE(all[0]["old_path"].is_null());
  EXPECT_EQ(path_of(1), "b.txt");
  EXPECT_EQ(all[1]["old_path"], "a.txt");
  EXPECT_EQ(path_of(2), "a.txt");
  EXPECT_EQ(path_of(3), "a.txt");
  EXPECT_EQ(all[1]["subject"], "rename");
  // The run asks for name-status output with NUL separators (`-z`), follows renames, and is
  // limited to 1000 commits.
  EXPECT_EQ(git.calls(), (std::vector<std::vector<std::string>>{
                             {"-c", "log.showSignature=false", "log", "--follow", "-M", "-n1000", "--name-status",
                              "-z", "--format=%x1e%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%D%x1f%s%x1f", "--", "b.txt"}}));
}

// A path with a space and non-ASCII bytes goes through as one argument and comes back byte for
// byte. A path with no history gives "[]", not a failure.
TEST(FileLogCommand, NonAsciiPathAndPathWithoutHistory) {
  testing::Repo repo;
  const auto c1 = repo.commit("add", {{"dir with space/\xc3\xa9t\xc3\xa9.txt", "x\n"}});
  auto r = file_log(repo.path(), "dir with space/\xc3\xa9t\xc3\xa9.txt");
  ASSERT_TRUE(r) << r.error();
  const auto all = json::parse(*r);
  ASSERT_EQ(hashes(all), std::vector<std::string>{c1});
  EXPECT_EQ(all[0]["path"], "dir with space/\xc3\xa9t\xc3\xa9.txt");

  auto none = file_log(repo.path(), "never.txt");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, "[]");
}

TEST(FileLogCommand, NotARepositoryFailsWithGitsMessage) {
  testing::TempDir dir;
  auto r = file_log(dir.path(), "a.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("fatal: not a git repository", 0), 0u) << r.error();
}

}  // namespace
}  // namespace ibis::git
