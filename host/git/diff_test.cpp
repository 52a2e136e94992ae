/*
 * Tests the diff parsers on tables of git outputs, and runs file_diff and conflict_diff against
 * real scratch repositories built with the Repo fixture. Diverged sets up a main and a feature
 * branch that both change f.txt. Each conflict test then starts a merge, rebase or stash apply
 * that stops on the conflict, and compares every side against facts read back from git directly.
 * One test checks that an unstaged diff leaves the index file byte-for-byte unchanged when stat
 * data is stale.
 */
#include "git/diff.h"

#include <gtest/gtest.h>

#include "base/parse.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "base/text.h"
#include "git/runner.h"
#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using namespace std::string_literals;
using testing::Repo;

// git prints a trailing line break; facts and the blob lookup need the bare text.
std::string trimmed(const std::string& s) { return std::string(text::trim(s)); }

TEST(ParseI64, Table) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // Covers both int64 limits and one past each, a leading '+' being accepted, and surrounding
  // spaces being refused.
  const struct {
    std::string in;
    std::optional<std::int64_t> out;
  } cases[] = {
      {"1700000000", 1700000000}, {"+5", 5}, {"-7", -7}, {"0", 0},
      {"9223372036854775807", max}, {"-9223372036854775808", min},
      {"9223372036854775808", std::nullopt}, {"-9223372036854775809", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"+-1", std::nullopt},
      {"12a", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse::parse_i64(c.in), c.out) << c.in;
}

TEST(ParseSideCommit, Table) {
  const struct {
    std::string in;
    std::optional<std::int64_t> time;
    std::optional<std::string> commit;
  } cases[] = {
      {"1700000060\x1f" "abc1234 Fix the parser\n", 1700000060, "abc1234 Fix the parser"},
      {"", std::nullopt, std::nullopt},
      {"no separator here\n", std::nullopt, std::nullopt},
      {"soon\x1f" "abc1234 subject", std::nullopt, "abc1234 subject"},
      {"\x1f" "abc1234 subject", std::nullopt, "abc1234 subject"},
      {"12\x1f" "abc1234 a\x1f" "b", 12, "abc1234 a\x1f" "b"},
  };
  for (const auto& c : cases) {
    const auto side = parse_side_commit(c.in);
    EXPECT_EQ(side.time, c.time) << c.in;
    EXPECT_EQ(side.commit, c.commit) << c.in;
  }
}

TEST(ParseBlobSize, Table) {
  EXPECT_EQ(parse_blob_size("12\n"), 12u);
  EXPECT_EQ(parse_blob_size("0\n"), 0u);
  // The largest uint64 is accepted and one more is refused, so overflow gives none rather than a
  // wrapped value.
  EXPECT_EQ(parse_blob_size("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_blob_size("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_blob_size(""), std::nullopt);
  EXPECT_EQ(parse_blob_size("-1"), std::nullopt);
  EXPECT_EQ(parse_blob_size("12 bytes"), std::nullopt);
}

TEST(FileDiff, UntrackedStagedAndUnstaged) {
  Repo repo;
  repo.commit("base", {{"a.txt", "one\n"}});
  repo.write("new file.txt", "first\nsecond\n");
  repo.write("a.txt", "two\n");
  repo.git({"add", "a.txt"});
  // a.txt now differs in three states: "one" committed, "two" in the index, "three" in the working
  // tree, so the staged and unstaged diffs show different pairs.
  repo.write("a.txt", "three\n");

  // git exits 1 for the untracked form; that is still the diff.
  auto untracked = file_diff(repo.path(), "new file.txt", false, true);
  ASSERT_TRUE(untracked) << untracked.error();
  EXPECT_NE(untracked->find("+++ b/new file.txt"), std::string::npos) << *untracked;
  EXPECT_NE(untracked->find("+first\n+second\n"), std::string::npos) << *untracked;
  // untracked wins over staged, so setting both must give exactly the untracked text.
  auto both = file_diff(repo.path(), "new file.txt", true, true);
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(*both, *untracked);

  auto staged = file_diff(repo.path(), "a.txt", true, false);
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_NE(staged->find("-one\n+two\n"), std::string::npos) << *staged;

  auto unstaged = file_diff(repo.path(), "a.txt", false, false);
  ASSERT_TRUE(unstaged) << unstaged.error();
  EXPECT_NE(unstaged->find("-two\n+three\n"), std::string::npos) << *unstaged;

  repo.git({"add", "a.txt"});
  // After the add, the working tree matches the index, so the unstaged diff is empty text rather
  // than a failure.
  auto clean = file_diff(repo.path(), "a.txt", false, false);
  ASSERT_TRUE(clean) << clean.error();
  EXPECT_EQ(*clean, "");
}

TEST(ParseWhitespace, OnlyKnownNames) {
  EXPECT_EQ(parse_whitespace(std::nullopt).value(), Whitespace::Exact);
  EXPECT_EQ(parse_whitespace("amount").value(), Whitespace::IgnoreAmount);
  EXPECT_EQ(parse_whitespace("all").value(), Whitespace::IgnoreAll);
  // Includes git option text, a case change and the name of the default, all of which must be
  // refused with the same message.
  for (const char* bad : {"", "-w", "--output=x", "ALL", "exact"}) {
    auto r = parse_whitespace(std::string(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("Unknown white space option: ") + bad + " (expected \"amount\", \"all\" or null)");
  }
}

// A file whose first line only changed its amount of white space, whose second gained some inside
// a word, and whose third changed a word: exact shows all three, "amount" the last two,
// "all" only the word.
TEST(FileDiff, WhitespaceOptionsReachGit) {
  Repo repo;
  repo.commit("base", {{"ws.txt", "one two\nthree\nfour five\n"}, {"only.txt", "x y\n"}});
  repo.write("ws.txt", "one  two\nth ree\nfour six\n");
  repo.write("only.txt", "x\ty \n");
  const struct {
    Whitespace ws;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
    bool only_hunk;  // only.txt, which changed white space alone, still has a hunk
  } cases[] = {
      {Whitespace::Exact, {"-one two\n", "+one  two\n", "-three\n", "+th ree\n", "-four five\n", "+four six\n"}, {}, true},
      {Whitespace::IgnoreAmount, {"-three\n", "+th ree\n", "-four five\n", "+four six\n"}, {"+one  two\n"}, false},
      {Whitespace::IgnoreAll, {"-four five\n", "+four six\n"}, {"+one  two\n", "+th ree\n"}, false},
  };
  for (const auto& c : cases) {
    // The enum's number labels each failure message.
    const auto label = static_cast<int>(c.ws);
    // The unstaged run comes first; the add at its end puts the same changes in the index for the
    // staged run.
    for (bool staged : {false, true}) {
      auto diff = file_diff(repo.path(), "ws.txt", staged, false, c.ws);
      ASSERT_TRUE(diff) << diff.error();
      for (const auto& line : c.shown) EXPECT_NE(diff->find(line), std::string::npos) << label << " " << line << *diff;
      for (const auto& line : c.hidden) EXPECT_EQ(diff->find(line), std::string::npos) << label << " " << line << *diff;
      auto only = file_diff(repo.path(), "only.txt", staged, false, c.ws);
      ASSERT_TRUE(only) << only.error();
      EXPECT_EQ(only->find("@@") != std::string::npos, c.only_hunk) << label << " " << *only;
      if (!staged) repo.git({"add", "ws.txt", "only.txt"});
    }
    // Unstages both files so the next case again starts with the changes in the working tree only.
    repo.git({"reset", "-q"});
  }
  // A new file's lines are all added whatever the option.
  repo.write("new.txt", "  spaced\n");
  auto untracked = file_diff(repo.path(), "new.txt", false, true, Whitespace::IgnoreAll);
  ASSERT_TRUE(untracked) << untracked.error();
  EXPECT_NE(untracked->find("+  spaced\n"), std::string::npos) << *untracked;
}

TEST(FileDiff, LeavesTheIndexUnwrittenWhenStatDataIsStale) {
  Repo repo;
  repo.commit("base", {{"a.txt", "one\n"}, {"b.txt", "b\n"}});
  // b.txt really changes, so one of the two diffs has content and the other none.
  repo.write("b.txt", "b, changed\n");
  // Same content, another modification time: git's refresh would write the index (under its lock).
  const auto file = repo.path() / "a.txt";
  // An hour later is enough for the stat data to differ from the index entry while the content
  // stays the same.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::hours(1));
  const auto index = repo.path() / ".git" / "index";
  const auto read = [&] {
    std::ifstream in(index, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = read();

  for (const char* path : {"a.txt", "b.txt"}) {
    auto diff = file_diff(repo.path(), path, false, false);
    ASSERT_TRUE(diff) << diff.error();
  }
  // Neither diff, with or without content, may have written the index.
  EXPECT_EQ(read(), before);
  // The same diff from a plain git rewrites it: the case above is the one that matters.
  repo.git({"diff", "--", "a.txt"});
  EXPECT_NE(read(), before);
}

// Facts about one commit, as the side of a conflict reports them.
struct Expected {
  std::int64_t time;
  std::string commit;
};
// Reads time and "%h %s" in two separate log calls, as an independent check on read_side's single
// combined format.
Expected facts(const Repo& repo, const std::string& rev) {
  return {*parse::parse_i64(trimmed(repo.git({"log", "-1", "--format=%ct", rev}))),
          trimmed(repo.git({"log", "-1", "--format=%h %s", rev}))};
}

// main and feature both change f.txt from "base\n".
struct Diverged {
  Repo repo;
  std::string ours, theirs;
  Diverged(const std::string& ours_text, const std::string& theirs_text) {
    repo.commit("base", {{"f.txt", "base\n"}, {"other.txt", "x\n"}});
    repo.git({"checkout", "-q", "-b", "feature"});
    // An empty theirs_text means feature deletes f.txt instead of changing it, so stage 3 is
    // missing after the merge.
    if (theirs_text.empty()) {
      repo.git({"rm", "-q", "f.txt"});
      repo.git({"commit", "-q", "-m", "theirs deletes"});
      theirs = repo.head();
    } else {
      theirs = repo.commit("theirs change", {{"f.txt", theirs_text}});
    }
    repo.git({"checkout", "-q", "main"});
    // Committed on main after feature, so ours is the main tip that HEAD points at when merging.
    ours = repo.commit("ours change", {{"f.txt", ours_text}});
  }
};

TEST(ConflictDiff, MergeUsesMergeHeadAsTheirs) {
  Diverged d("ours\n", "theirs!\n");
  // A nonzero status means the merge stopped on the conflict, leaving MERGE_HEAD and stages 2 and
  // 3 in place.
  ASSERT_NE(testing::git_status(d.repo.path(), {"merge", "-q", "feature"}), 0);
  auto info = conflict_diff(d.repo.path(), "f.txt");
  ASSERT_TRUE(info) << info.error();
  const auto ours = facts(d.repo, d.ours);
  const auto theirs = facts(d.repo, d.theirs);
  EXPECT_EQ(info->ours.name, "HEAD");
  EXPECT_EQ(info->ours.time, ours.time);
  EXPECT_EQ(info->ours.commit, ours.commit);
  // 5 is the length of "ours\n"; 8, below, is that of "theirs!\n".
  EXPECT_EQ(info->ours.size, 5u);
  EXPECT_EQ(info->theirs.name, "MERGE_HEAD");
  EXPECT_EQ(info->theirs.time, theirs.time);
  EXPECT_EQ(info->theirs.commit, theirs.commit);
  EXPECT_EQ(info->theirs.size, 8u);
  EXPECT_NE(info->diff.find("-ours\n+theirs!\n"), std::string::npos) << info->diff;
  // Named by the branch being merged and the commit at its tip.
  ASSERT_TRUE(info->incoming);
  EXPECT_EQ(info->incoming->hash + " " + info->incoming->subject, theirs.commit);
  EXPECT_EQ(info->incoming->branches, std::vector<std::string>{"feature"});

  const std::string json = conflict_info_json(*info);
  // Compares the tail from "incoming" and the head up to "diff" exactly, leaving out the diff
  // text, which depends on git.
  EXPECT_EQ(json.substr(json.find(",\"incoming\":")),
            R"(,"incoming":{"hash":")" + info->incoming->hash + R"(","subject":"theirs change","branches":["feature"]}})");
  EXPECT_EQ(json.substr(0, json.find(",\"diff\":")),
            R"({"ours":{"name":"HEAD","time":)" + std::to_string(ours.time) + R"(,"commit":")" + ours.commit +
                R"(","size":5},"theirs":{"name":"MERGE_HEAD","time":)" + std::to_string(theirs.time) +
                R"(,"commit":")" + theirs.commit + R"(","size":8})");
}

TEST(ConflictDiff, RebaseUsesRebaseHeadAsTheirs) {
  Diverged d("ours\n", "theirs!\n");
  d.repo.git({"checkout", "-q", "feature"});
  // Rebasing feature onto main replays feature's commit, which conflicts with main's change and
  // stops.
  ASSERT_NE(testing::git_status(d.repo.path(), {"rebase", "main"}), 0);
  auto info = conflict_diff(d.repo.path(), "f.txt");
  ASSERT_TRUE(info) << info.error();
  // During a rebase, HEAD is the branch being rebased onto and REBASE_HEAD the commit replayed.
  EXPECT_EQ(info->ours.name, "HEAD");
  EXPECT_EQ(info->ours.commit, facts(d.repo, d.ours).commit);
  EXPECT_EQ(info->theirs.name, "REBASE_HEAD");
  EXPECT_EQ(info->theirs.commit, facts(d.repo, d.theirs).commit);
  ASSERT_TRUE(info->incoming);
  EXPECT_EQ(info->incoming->subject, "theirs change");
  EXPECT_EQ(info->incoming->hash + " " + info->incoming->subject, facts(d.repo, d.theirs).commit);
  EXPECT_NE(info->diff.find("-ours\n+theirs!\n"), std::string::npos) << info->diff;
}

TEST(ConflictDiff, DeletedOnTheirsHasNoSizeAndNoDiff) {
  Diverged d("ours\n", "");
  ASSERT_NE(testing::git_status(d.repo.path(), {"merge", "-q", "feature"}), 0);
  auto info = conflict_diff(d.repo.path(), "f.txt");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->ours.size, 5u);
  EXPECT_EQ(info->theirs.size, std::nullopt);
  // Even with no stage 3, the path-limited log still finds the commit that deleted the file.
  EXPECT_EQ(info->theirs.commit, facts(d.repo, d.theirs).commit);  // the commit that deleted it
  EXPECT_EQ(info->diff, "");
  // The null size is followed by an empty diff and a present incoming, because a merge is still in
  // progress.
  EXPECT_NE(conflict_info_json(*info).find(R"("size":null},"diff":"","incoming":{)"), std::string::npos);
}

TEST(ConflictDiff, IdenticalSidesGiveEmptyDiffWithBothSizes) {
  Diverged d("ours\n", "theirs!\n");
  ASSERT_NE(testing::git_status(d.repo.path(), {"merge", "-q", "feature"}), 0);
  // Put ours' content into stage 3 as well.
  const std::string blob = trimmed(d.repo.git({"rev-parse", ":2:f.txt"}));
  Command c = base_git_command(d.repo.path());
  c.args.insert(c.args.end(), {"update-index", "--index-info"});
  runner::Options index_info;
  // update-index --index-info reads lines of mode, hash and stage, then a tab and the path,
  // replacing stage 3 of f.txt.
  index_info.input = "100644 " + blob + " 3\tf.txt\n";
  auto set = runner::run_captured(c, index_info);
  ASSERT_TRUE(set && set->status == 0);
  auto info = conflict_diff(d.repo.path(), "f.txt");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->ours.size, 5u);
  EXPECT_EQ(info->theirs.size, 5u);
  // Both sizes are present, so the diff runs, but identical blobs give empty text.
  EXPECT_EQ(info->diff, "");
}

TEST(ConflictDiff, OutsideAnyOperationOnlyLeavesMembersEmpty) {
  // With no commits, HEAD and all four operation heads fail to resolve, so theirs keeps the name
  // MERGE_HEAD.
  Repo repo;  // no commits: every probe fails
  auto info = conflict_diff(repo.path(), "f.txt");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(conflict_info_json(*info),
            R"({"ours":{"name":"HEAD","time":null,"commit":null,"size":null},)"
            R"("theirs":{"name":"MERGE_HEAD","time":null,"commit":null,"size":null},"diff":"","incoming":null})");
}

TEST(ConflictDiff, AStashThatConflictsBringsNoIncomingCommit) {
  Diverged d("ours\n", "theirs!\n");
  d.repo.git({"checkout", "-q", "feature"});
  testing::write_file(d.repo.path() / "f.txt", "stashed\n");
  d.repo.git({"stash", "-q"});
  d.repo.git({"checkout", "-q", "main"});
  // stash apply leaves conflict stages but sets none of the four operation heads.
  ASSERT_NE(testing::git_status(d.repo.path(), {"stash", "apply", "-q"}), 0);
  auto info = conflict_diff(d.repo.path(), "f.txt");
  ASSERT_TRUE(info) << info.error();
  EXPECT_FALSE(info->incoming.has_value());
  EXPECT_EQ(info->ours.size, 5u);
  // The stages exist, so both sizes are read even though no incoming commit is reported.
  EXPECT_EQ(info->theirs.size, 8u);
}

TEST(ParseIncoming, HashAndSubjectOrNothing) {
  // The subject keeps its own 0x1F, because only the first separator splits.
  const auto got = parse_incoming("abc1234\x1f" "Fix: a \x1f in it\n");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->hash, "abc1234");
  EXPECT_EQ(got->subject, "Fix: a \x1f in it");
  EXPECT_FALSE(parse_incoming("").has_value());
  EXPECT_FALSE(parse_incoming("abc1234 no separator\n").has_value());
  // A leading separator means an empty hash, which is refused.
  EXPECT_FALSE(parse_incoming("\x1fno hash").has_value());
}

}  // namespace
}  // namespace ibis::git
