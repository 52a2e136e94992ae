/*
 * Tests for the status code: table-driven cases feed raw porcelain bytes, state-file names,
 * message files, rev-parse answers and lists to the pure helpers, and later tests build real
 * repositories with testing::Repo and run git::status against them. testing::FakeGit in
 * kRunRealGit mode runs real git and records each argument list, which lets tests check which git
 * commands status starts. Helpers render lists as text, parse the JSON result, backdate files and
 * build the diverged history that the merge, cherry-pick, revert, rebase and worktree cases start
 * from.
 */
#include "git/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "testing/fake_git.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace ibis::git {
namespace {

using namespace std::string_literals;
using nlohmann::json;

// Flattens the three lists into one line per entry ("list code path <- old"), in staged, unstaged,
// conflicted order, so a single string comparison checks both membership and order; for example, a
// staged rename becomes "staged R b.txt <- a.txt".
std::string render(const StatusLists& l) {
  std::string out;
  const auto add = [&](const char* list, const std::vector<StatusEntry>& entries) {
    for (const auto& e : entries) {
      out.append(list).append(" ").append(e.code).append(" ").append(e.path);
      if (e.old_path) out.append(" <- ").append(*e.old_path);
      out.append("\n");
    }
  };
  add("staged", l.staged);
  add("unstaged", l.unstaged);
  add("conflicted", l.conflicted);
  return out;
}

// The inputs use the s literal so that embedded NULs stay in the std::string; a plain char pointer
// would end at the first \0. In the "missing Y" case, xy is "D" with one character, so y falls
// back to "." and only the staged entry appears. In the 9-field rename, the record is skipped but
// its original ("? orig") has already been consumed, so only "? u" is left.
TEST(StatusParse, PorcelainV2Table) {
  const struct {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"clean", "", ""},
      {"modified, path with spaces", "1 .M N... 100644 100644 100644 aa aa dir with space/file  name.txt\0"s,
       "unstaged M dir with space/file  name.txt\n"},
      {"staged and changed again", "1 MM N... 100644 100644 100644 aa bb both.txt\0"s,
       "staged M both.txt\nunstaged M both.txt\n"},
      {"added", "1 A. N... 000000 100644 100644 00 bb new.txt\0"s, "staged A new.txt\n"},
      {"missing Y counts as unchanged", "1 D N... 100644 000000 000000 aa 00 gone\0"s, "staged D gone\n"},
      {"NUL-separated rename", "2 R. N... 100644 100644 100644 aa aa R100 new name.txt\0old name.txt\0"s,
       "staged R new name.txt <- old name.txt\n"},
      {"renamed then changed", "2 RM N... 100644 100644 100644 aa aa R87 b.txt\0a.txt\0"s,
       "staged R b.txt <- a.txt\nunstaged M b.txt <- a.txt\n"},
      {"original path is never a record of its own",
       "2 R. N... 100644 100644 100644 aa aa R100 new\0? looks untracked\0"s, "staged R new <- ? looks untracked\n"},
      {"conflicts, any kind is U",
       "u UU N... 100644 100644 100644 100644 h1 h2 h3 con flict.txt\0u AA N... 000000 100644 100644 100644 h1 h2 h3 added\0"s,
       "conflicted U con flict.txt\nconflicted U added\n"},
      {"untracked, non-ASCII", "? dir/\xc3\xbc ber.txt\0"s, "unstaged ? dir/\xc3\xbc ber.txt\n"},
      {"untracked after tracked, in git's order", "? z.txt\0" "1 .M N... 100644 100644 100644 aa aa a.txt\0"s,
       "unstaged ? z.txt\nunstaged M a.txt\n"},
      {"ignored, headers, empty and unknown records", "! ignored\0# branch.oid abc\0\0x what\0"s, ""},
      {"ordinary record with 8 fields skipped", "1 .M N... 100644 100644 100644 aa aa\0? u\0"s, "unstaged ? u\n"},
      {"rename with 9 fields skipped, original still consumed",
       "2 R. N... 100644 100644 100644 aa aa R100\0? orig\0? u\0"s, "unstaged ? u\n"},
      {"rename without its original skipped", "2 R. N... 100644 100644 100644 aa aa R100 new"s, ""},
      {"unmerged record with 10 fields skipped", "u UU N... 100644 100644 100644 100644 h1 h2 h3\0"s, ""},
      {"record without final NUL", "? last"s, "unstaged ? last\n"},
  };
  // The case name is streamed with each failure so that a broken row can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(render(parse_porcelain_v2(c.bytes)), c.expected) << c.what;
}

// Each case lists the names for which the callback answers true; names absent from
// detect_operation's candidate list, like MERGE_MSG and ORIG_HEAD, must never produce a state.
TEST(StatusParse, OperationOrder) {
  const struct {
    std::set<std::string> present;
    std::optional<std::string_view> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{"rebase-merge"}, "rebase"},
      {{"rebase-apply"}, "rebase"},
      {{"MERGE_HEAD"}, "merge"},
      {{"CHERRY_PICK_HEAD"}, "cherry-pick"},
      {{"REVERT_HEAD"}, "revert"},
      {{"MERGE_HEAD", "rebase-merge"}, "rebase"},
      {{"REVERT_HEAD", "CHERRY_PICK_HEAD"}, "cherry-pick"},
      {{"MERGE_MSG", "ORIG_HEAD"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    // The callback records every name it is asked about, in order, so the test can check where the
    // search stopped.
    const auto got = detect_operation([&](std::string_view name) {
      asked.emplace_back(name);
      return c.present.count(std::string(name)) > 0;
    });
    // The number of names asked is printed with a failure, which shows how far the search went.
    EXPECT_EQ(got, c.expected) << asked.size();
    // Nothing after the first hit is looked at.
    if (got) {
      // The last name asked must be present, so nothing is asked after the first hit; with
      // MERGE_HEAD and rebase-merge both present, only rebase-merge is asked and "rebase" comes
      // back.
      EXPECT_TRUE(c.present.count(asked.back()));
    }
  }
}

// In the CRLF case, the line reader drops the \r and the "# c" line goes; trimming then removes
// the trailing empty line, leaving "Subject\n\nBody". " #not a comment" survives because only a
// leading # marks a comment.
TEST(StatusParse, PreparedMessage) {
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"merge with conflicts", "Merge branch 'other'\n\n# Conflicts:\n#\ta.txt\n", "Merge branch 'other'"},
      {"body kept, empty lines in between too",
       "Revert \"x\"\n\nThis reverts commit abc.\n\n# Conflicts:\n#\ta.txt\n",
       "Revert \"x\"\n\nThis reverts commit abc."},
      {"CRLF", "Subject\r\n\r\nBody\r\n# c\r\n", "Subject\n\nBody"},
      {"only a line beginning with # goes", "Fix #12\n #not a comment\n#comment\n", "Fix #12\n #not a comment"},
      {"trimmed", "\n\n  Subject  \n\n", "Subject"},
      {"only comments", "# nothing\n#\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"invalid UTF-8", "Merge \xff\n", std::nullopt},
      {"non-ASCII", "Sl\xc3\xa5 sammen\n", "Sl\xc3\xa5 sammen"},
  };
  // The expected value is optional, so a none result and an empty string are told apart.
  for (const auto& c : cases) EXPECT_EQ(prepared_message(c.bytes), c.expected) << c.what;
}

TEST(StatusParse, ResolvesGitPaths) {
  // The printed answer keeps git's trailing newline; it is trimmed, and the relative result is
  // joined onto the repository root.
  EXPECT_EQ(resolve_git_path("/r", ".git/MERGE_HEAD\n"), std::filesystem::path("/r/.git/MERGE_HEAD"));
  // An absolute answer, as a linked working tree gets, is taken as printed and ignores the
  // repository root.
  EXPECT_EQ(resolve_git_path("/r", "/main/.git/worktrees/wt/MERGE_HEAD\n"),
            std::filesystem::path("/main/.git/worktrees/wt/MERGE_HEAD"));
}

// The CRLF row shows that \r is dropped and that a last line without a newline still counts; the
// line-break row splits into four lines instead of two, so it gives none. Empty output has zero
// lines and also gives none.
TEST(StatusParse, GitPathLinesOnlyWhenEachPathHasItsLine) {
  const struct {
    std::string printed;
    std::size_t count;
    std::optional<std::vector<std::string_view>> expected;
  } cases[] = {
      {".git/MERGE_HEAD\n.git/MERGE_MSG\n", 2, std::vector<std::string_view>{".git/MERGE_HEAD", ".git/MERGE_MSG"}},
      {"/w/.git/worktrees/x/MERGE_HEAD\r\n/w/.git/MERGE_MSG", 2,
       std::vector<std::string_view>{"/w/.git/worktrees/x/MERGE_HEAD", "/w/.git/MERGE_MSG"}},
      {"/a\nb/.git/MERGE_HEAD\n/a\nb/.git/MERGE_MSG\n", 2, std::nullopt},  // a line break in the folder
      {"", 2, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(git_path_lines(c.printed, c.count), c.expected) << c.printed;
}

TEST(StatusParse, WritesMembersInOrder) {
  StatusLists l;
  l.staged = {{"b.txt", "a.txt", "R"}};
  l.conflicted = {{"c", std::nullopt, "U"}};
  // Both empty and filled arrays are written, and the members appear in the fixed order staged,
  // unstaged, conflicted, state, message.
  EXPECT_EQ(status_json(l, "merge", "Merge"),
            R"({"staged":[{"path":"b.txt","old_path":"a.txt","code":"R"}],"unstaged":[],)"
            R"("conflicted":[{"path":"c","old_path":null,"code":"U"}],"state":"merge","message":"Merge"})");
}

// --- against real git ---

json call(const std::filesystem::path& repo) {
  // Uses the default refresh_index of false, so these calls pass --no-optional-locks and leave the
  // index unwritten.
  auto r = git::status(repo);
  // A failure is recorded with git's error; an empty json is returned so the test does not
  // dereference a failed result.
  if (!r) ADD_FAILURE() << r.error();
  return r ? json::parse(*r) : json();
}

json entry(const std::string& path, const char* old_path, const char* code) {
  // Builds the object status_json writes for one entry; a null old_path becomes JSON null, not a
  // string.
  return json{{"path", path}, {"old_path", old_path ? json(old_path) : json(nullptr)}, {"code", code}};
}

// Outside any operation: the status run and, beside it, one rev-parse asking git where every
// state file lives (so a linked working tree finds its own).
TEST(StatusCommand, CleanTreeRunsStatusAndOneQuestionWhereStateFilesAre) {
  testing::Repo repo;
  repo.commit("one", {{"a.txt", "1\n"}});
  testing::FakeGit git(testing::kRunRealGit);
  auto r = git::status(repo.path());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, R"({"staged":[],"unstaged":[],"conflicted":[],"state":null,"message":null})");
  // The two run at the same time, so either may be recorded first.
  auto calls = git.calls();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
                       {"--no-optional-locks", "status", "--porcelain=v2", "-z", "--untracked-files=all"},
                       {"rev-parse", "--git-path", "rebase-merge", "--git-path", "rebase-apply", "--git-path",
                        "MERGE_HEAD", "--git-path", "CHERRY_PICK_HEAD", "--git-path", "REVERT_HEAD", "--git-path",
                        "MERGE_MSG"},
                   }));
}

// Backdating a.txt by an hour keeps its bytes but makes its stat data stale, which is exactly what
// tempts git to rewrite the index.
TEST(StatusCommand, LeavesTheIndexAsItWas) {
  testing::Repo repo;
  repo.commit("one", {{"a.txt", "1\n"}});
  // Same bytes, older stat data: a plain git status takes index.lock and rewrites the index.
  std::filesystem::last_write_time(repo.path() / "a.txt",
                                   std::filesystem::last_write_time(repo.path() / "a.txt") - std::chrono::hours(1));
  const auto index = repo.path() / ".git" / "index";
  const std::string before = testing::read_file(index);
  ASSERT_TRUE(git::status(repo.path()));
  EXPECT_EQ(testing::read_file(index), before);
  // A plain status then has to change the index; if it did not, the check above would prove
  // nothing.
  repo.git({"status", "--porcelain"});
  EXPECT_NE(testing::read_file(index), before) << "the case no longer makes git write the index";
}

// Every tracked file touched (same bytes, other timestamps), as a copy or a checkout by another
// tool leaves them; the index still holds the old stat data.
void touch_all(const testing::Repo& repo, const std::vector<std::string>& files) {
  // Each file is moved back one hour, which keeps its bytes but leaves the index holding stale
  // times.
  for (const auto& f : files) {
    const auto p = repo.path() / f;
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) - std::chrono::hours(1));
  }
}

// The seconds of a file's modification time as `ls-files --debug` prints them after "mtime: ".
std::string mtime_seconds(const std::filesystem::path& p) {
  // Converts the file-clock time to system-clock seconds since the epoch, the unit that git
  // prints.
  const auto sys = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(p));
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count());
}

TEST(StatusCommand, IdleRefreshWritesFreshStatDataSoLaterStatusesNeedNoRehash) {
  testing::Repo repo;
  const std::vector<std::string> files = {"a.txt", "dir/b.txt", "c d.txt"};
  repo.commit("one", {{"a.txt", "1\n"}, {"dir/b.txt", "2\n"}, {"c d.txt", "3\n"}});
  repo.write("c d.txt", "changed\n");
  touch_all(repo, files);
  const auto index = repo.path() / ".git" / "index";
  const std::string before = testing::read_file(index);

  testing::FakeGit git(testing::kRunRealGit);
  // With refresh_index true, status runs without --no-optional-locks, so git may write the
  // refreshed stat data in the same run.
  const auto s = json::parse(*git::status(repo.path(), true));
  EXPECT_EQ(s["unstaged"], json::array({entry("c d.txt", nullptr, "M")}));
  auto calls = git.calls();
  std::sort(calls.begin(), calls.end());
  // After sorting, "rev-parse" comes before "status", so the first and last calls identify the two
  // commands.
  EXPECT_EQ(calls.front(), (std::vector<std::string>{"rev-parse", "--git-path", "rebase-merge", "--git-path", "rebase-apply",
                                                     "--git-path", "MERGE_HEAD", "--git-path", "CHERRY_PICK_HEAD",
                                                     "--git-path", "REVERT_HEAD", "--git-path", "MERGE_MSG"}));
  EXPECT_EQ(calls.back(), (std::vector<std::string>{"status", "--porcelain=v2", "-z", "--untracked-files=all"}));

  EXPECT_NE(testing::read_file(index), before);
  // The unchanged files carry their new timestamps; the changed one is left for a commit or a stage.
  const std::string debug = repo.git({"ls-files", "--debug", "a.txt", "dir/b.txt"});
  for (const auto* f : {"a.txt", "dir/b.txt"}) {
    // Finds the file's own line in the debug output, then searches from there for its mtime in
    // whole seconds followed by ":".
    const auto at = debug.find(std::string(f) + "\n");
    ASSERT_NE(at, std::string::npos) << debug;
    EXPECT_NE(debug.find("mtime: " + mtime_seconds(repo.path() / f) + ":", at), std::string::npos) << f << "\n" << debug;
  }
  // Nothing is left to refresh: a git that may write the index finds no reason to.
  const std::string refreshed = testing::read_file(index);
  // A second, lock-taking status finds fresh stat data everywhere and leaves the index byte for
  // byte as it was.
  repo.git({"status", "--porcelain"});
  EXPECT_EQ(testing::read_file(index), refreshed);
}

TEST(StatusCommand, IdleRefreshGivesWayToALockSomeoneHolds) {
  testing::Repo repo;
  repo.commit("one", {{"a.txt", "1\n"}});
  touch_all(repo, {"a.txt"});
  const auto index = repo.path() / ".git" / "index";
  const std::string before = testing::read_file(index);
  // An empty index.lock stands in for another process holding the lock while the refresh is asked
  // for.
  testing::write_file(repo.path() / ".git" / "index.lock", "");
  auto r = git::status(repo.path(), true);
  ASSERT_TRUE(r) << r.error();
  // Touched files with the same bytes are still not reported as changed, even though no refresh
  // could be written.
  EXPECT_EQ(json::parse(*r)["unstaged"], json::array());
  EXPECT_EQ(testing::read_file(index), before);
  // The lock that status did not create is left where it was.
  EXPECT_TRUE(std::filesystem::exists(repo.path() / ".git" / "index.lock"));
}

// both.txt is staged and then changed again, so it appears in both lists; git mv gives an R entry
// carrying old.txt.
TEST(StatusCommand, StagedUnstagedAndUntracked) {
  testing::Repo repo;
  repo.commit("one", {{"both.txt", "1\n"}, {"old.txt", "rename me\n"}, {"dir with space/f.txt", "x\n"}});
  repo.write("both.txt", "2\n");
  repo.git({"add", "both.txt"});
  repo.write("both.txt", "3\n");
  repo.write("new \xc3\xa9.txt", "new\n");
  repo.git({"add", "new \xc3\xa9.txt"});
  repo.git({"mv", "old.txt", "renamed.txt"});
  repo.write("dir with space/f.txt", "changed\n");
  repo.write("folder/a.txt", "a");
  repo.write("folder/sub/b.txt", "b");
  repo.write("folder/sub/c.txt", "c");

  const auto s = call(repo.path());
  EXPECT_EQ(s["staged"], json::array({entry("both.txt", nullptr, "M"), entry("new \xc3\xa9.txt", nullptr, "A"),
                                      entry("renamed.txt", "old.txt", "R")}));
  EXPECT_EQ(s["unstaged"],
            json::array({entry("both.txt", nullptr, "M"), entry("dir with space/f.txt", nullptr, "M"),
                         entry("folder/a.txt", nullptr, "?"), entry("folder/sub/b.txt", nullptr, "?"),
                         entry("folder/sub/c.txt", nullptr, "?")}));
  EXPECT_EQ(s["conflicted"], json::array());
  EXPECT_TRUE(s["state"].is_null());
  EXPECT_TRUE(s["message"].is_null());
}

// main and other both change a.txt and "sp ace.txt"; HEAD is main.
void diverge(const testing::Repo& repo) {
  // clean.txt changes only on the other branch, so merging it gives a clean staged change next to
  // the two conflicts.
  repo.commit("base", {{"a.txt", "base\n"}, {"sp ace.txt", "base\n"}, {"clean.txt", "base\n"}});
  repo.git({"checkout", "-q", "-b", "other"});
  repo.commit("change on other", {{"a.txt", "other\n"}, {"sp ace.txt", "other\n"}, {"clean.txt", "other\n"}});
  repo.git({"checkout", "-q", "main"});
  repo.commit("change on main", {{"a.txt", "main\n"}, {"sp ace.txt", "main\n"}});
}

TEST(StatusCommand, MergeStoppedByConflicts) {
  testing::Repo repo;
  diverge(repo);
  // git_status returns git's exit code; a nonzero code here means the merge stopped with
  // conflicts.
  ASSERT_NE(testing::git_status(repo.path(), {"merge", "other"}), 0);
  const auto s = call(repo.path());
  EXPECT_EQ(s["conflicted"], json::array({entry("a.txt", nullptr, "U"), entry("sp ace.txt", nullptr, "U")}));
  EXPECT_EQ(s["staged"], json::array({entry("clean.txt", nullptr, "M")}));
  EXPECT_EQ(s["unstaged"], json::array());
  EXPECT_EQ(s["state"], "merge");
  // MERGE_MSG also holds "# Conflicts:" lines; only the subject is left after the comment lines
  // are stripped and the text is trimmed.
  EXPECT_EQ(s["message"], "Merge branch 'other'");
}

TEST(StatusCommand, CherryPickAndRevertCarryTheirMessage) {
  testing::Repo repo;
  diverge(repo);
  ASSERT_NE(testing::git_status(repo.path(), {"cherry-pick", "other"}), 0);
  auto s = call(repo.path());
  EXPECT_EQ(s["state"], "cherry-pick");
  EXPECT_EQ(s["message"], "change on other");
  // Aborting clears CHERRY_PICK_HEAD, so the revert below starts from a repository with no
  // operation in progress.
  repo.git({"cherry-pick", "--abort"});

  repo.commit("again on main", {{"a.txt", "main 2\n"}});
  // HEAD~1 is "change on main", and "main 2" changed a.txt after it, so the revert conflicts and
  // stops.
  ASSERT_NE(testing::git_status(repo.path(), {"revert", "--no-edit", "HEAD~1"}), 0);
  s = call(repo.path());
  EXPECT_EQ(s["state"], "revert");
  const std::string message = s["message"];
  // rfind at position 0 acts as a prefix test, because the message ends with a commit id that
  // varies.
  EXPECT_EQ(message.rfind("Revert \"change on main\"\n\nThis reverts commit ", 0), 0u) << message;
  EXPECT_EQ(message.find('#'), std::string::npos) << message;
}

TEST(StatusCommand, RebaseStoppedByConflictHasNoMessage) {
  testing::Repo repo;
  diverge(repo);
  // Rebasing onto other conflicts on a.txt and leaves a rebase state folder behind.
  ASSERT_NE(testing::git_status(repo.path(), {"rebase", "other"}), 0);
  const auto s = call(repo.path());
  EXPECT_EQ(s["state"], "rebase");
  // status reads MERGE_MSG only for states other than "rebase", so the message stays null.
  EXPECT_TRUE(s["message"].is_null());
  EXPECT_FALSE(s["conflicted"].empty());
}

TEST(StatusCommand, RebaseFolderWinsOverMergeHead) {
  testing::Repo repo;
  const auto c1 = repo.commit("one", {{"a.txt", "1\n"}});
  // The state files are written by hand, with no real operation running, to test precedence only.
  testing::write_file(repo.path() / ".git" / "MERGE_HEAD", c1 + "\n");
  testing::write_file(repo.path() / ".git" / "MERGE_MSG", "Merge something\n");
  std::filesystem::create_directories(repo.path() / ".git" / "rebase-merge");
  const auto s = call(repo.path());
  EXPECT_EQ(s["state"], "rebase");
  EXPECT_TRUE(s["message"].is_null());

  // Once the rebase folder is gone, MERGE_HEAD is the first hit, and its MERGE_MSG is read again.
  std::filesystem::remove_all(repo.path() / ".git" / "rebase-merge");
  const auto m = call(repo.path());
  EXPECT_EQ(m["state"], "merge");
  EXPECT_EQ(m["message"], "Merge something");
}

// In a main repository whose folder holds a line break, the linked tree's state files are printed
// as absolute paths that the break splits, so each is asked for alone.
TEST(StatusCommand, LinkedWorktreeFindsItsOwnState) {
  // With "line\nbreak", the shared rev-parse answer splits into more lines than names, so status
  // asks for each path with its own rev-parse.
  for (const char* folder : {"main", "line\nbreak"}) {
    testing::TempDir dir;
    const testing::Repo repo(dir / folder);
    diverge(repo);
    const auto wt = dir / "wt";
    repo.git({"worktree", "add", "-q", "-b", "side", wt.string(), "main"});
    ASSERT_NE(testing::git_status(wt, {"merge", "other"}), 0);

    const auto linked = call(wt);
    EXPECT_EQ(linked["state"], "merge") << folder;
    // The linked tree reads its own MERGE_MSG, whose text names its branch side.
    EXPECT_EQ(linked["message"], "Merge branch 'other' into side") << folder;
    EXPECT_EQ(linked["conflicted"].size(), 2u) << folder;

    const auto main = call(repo.path());
    // The main tree has no state files of its own, so the linked tree's merge does not appear
    // there.
    EXPECT_TRUE(main["state"].is_null()) << folder;
    EXPECT_EQ(main["conflicted"], json::array()) << folder;
  }
}

TEST(StatusCommand, NotARepositoryFailsWithGitsMessage) {
  testing::TempDir dir;
  auto r = git::status(dir.path());
  ASSERT_FALSE(r);
  // The status run is the only step whose failure fails the command, and its error starts with
  // git's own message.
  EXPECT_EQ(r.error().rfind("fatal: not a git repository", 0), 0u) << r.error();
}

}  // namespace
}  // namespace ibis::git
