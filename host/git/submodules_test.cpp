/*
 * Tests the submodule parsers and JSON writer on hand-written git output, then the whole
 * submodules call against real repositories. The fixture builds three levels: deep inside lib, lib
 * and other inside top, all checked out. One test clones top, updates it, then moves lib ahead,
 * changes a file in other, stages, commits and moves lib, comparing the JSON after each step. The
 * last test covers a repository without submodules and a folder that is no repository.
 */
#include "git/submodules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "git/action.h"
#include "git/action_test_support.h"
#include "git/diff.h"
#include "testing/git_fixture.h"
#include "testing/recording_channel.h"

namespace ibis::git {
namespace {

namespace fs = std::filesystem;
using testing::Repo;
using testing::ScopedEnv;

// Forty-character hashes that pass the lowercase hex check; two different ones let a test tell a
// recorded commit from a checked-out one.
const std::string kA(40, 'a');
const std::string kB(40, 'b');

TEST(ParseSubmoduleStatus, StatesPathsAndDescriptions) {
  // Of these ten lines, those with state '?', a non-hex hash, or a hash and no path are dropped;
  // the other seven must come out in order.
  const std::string output =
      " " + kA + " libs/a (heads/main)\n" +
      "+" + kB + " libs/a/deep (v1.0-2-gbbbbbbb)\n" +
      "-" + kA + " not yet\n" +
      "U" + kB + " both (x)\r\n" +
      " " + kA + " named (odd) (remotes/origin/HEAD)\n" +
      " " + kA + " no name\n" +
      "-" + kA + " ends (in) parens\n" +
      "?" + kA + " unknown state\n" +
      " nothex path\n" +
      " " + kA + "\n";
  const auto list = parse_submodule_status(output);
  ASSERT_EQ(list.size(), 7u);
  // "ends (in) parens" keeps its parentheses because it does not end in ')', while "named (odd)"
  // loses only its last parenthesised group.
  const std::pair<std::string, SubmoduleState> expected[] = {
      {"libs/a", SubmoduleState::Current},       {"libs/a/deep", SubmoduleState::OutOfDate},
      {"not yet", SubmoduleState::NotInitialized}, {"both", SubmoduleState::Conflict},
      {"named (odd)", SubmoduleState::Current},  {"no name", SubmoduleState::Current},
      {"ends (in) parens", SubmoduleState::NotInitialized},
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].path, expected[i].first) << i;
    EXPECT_EQ(list[i].state, expected[i].second) << i;
  }
  EXPECT_EQ(list[1].hash, kB);
  // Empty input gives an empty list.
  EXPECT_TRUE(parse_submodule_status("").empty());
}

TEST(ParseDirtySubmodules, OnlySubmodulesWithChangedFiles) {
  using namespace std::string_literals;
  const std::string h = kA + " " + kA;
  // Of the five entries only the two submodule entries with 'M' or 'U' in their fields count; the
  // rename's old path and the trailing "? x" entry must not be read as entries.
  const std::string output = "1 .M SCM. 160000 160000 160000 "s + h + " with space\0"s +   // commit and files
                             "1 .M SC.. 160000 160000 160000 "s + h + " commit only\0"s +  // commit only
                             "2 R. N... 100644 100644 100644 "s + h + " R100 new.txt\0old.txt\0"s +
                             "1 .M S..U 160000 160000 160000 "s + h + " untracked\0"s +
                             "1 .M N... 100644 100644 100644 "s + h + " file.txt\0"s + "? x\0"s;
  EXPECT_EQ(parse_dirty_submodules(output), (std::vector<std::string_view>{"with space", "untracked"}));
}

TEST(SubmodulesJson, JoinsRecordedAndCheckedOut) {
  // a is checked out at kB but recorded at kA, b is uninitialised so it gets no commit, and c is
  // current and listed as dirty.
  const std::string status = "+" + kB + " a (heads/main)\n-" + kA + " b\n " + kA + " c (x)\n";
  const std::string cached = "+" + kA + " a (heads/main)\n-" + kA + " b\n " + kA + " c (x)\n";
  const std::vector<std::string_view> dirty{"c"};
  EXPECT_EQ(submodules_json(join_submodules(parse_submodule_status(status), parse_submodule_status(cached), dirty)),
            R"([{"path":"a","recorded":")" + kA + R"(","commit":")" + kB +
                R"(","state":"out_of_date","modified":false},)"
                R"({"path":"b","recorded":")" + kA + R"(","commit":"","state":"uninitialized","modified":false},)"
                R"({"path":"c","recorded":")" + kA + R"(","commit":")" + kA +
                R"(","state":"current","modified":true}])");
}

// Submodules from local folders: the tests' own configuration allows git's file protocol.
class SubmoduleRepos : public ::testing::Test {
 protected:
  // The three variables are git's environment form of one config entry,
  // protocol.file.allow=always; as members declared before the repos they are set before any repo
  // is built and restored only after all of them are gone.
  ScopedEnv count{"GIT_CONFIG_COUNT", "1"};
  ScopedEnv key{"GIT_CONFIG_KEY_0", "protocol.file.allow"};
  ScopedEnv value{"GIT_CONFIG_VALUE_0", "always"};
  Repo deep, lib, other, top;
  testing::RecordingChannel progress;

  void SetUp() override {
    deep.commit("deep one", {{"d.txt", "d\n"}});
    lib.commit("lib one", {{"l.txt", "l\n"}});
    // lib records deep before top adds lib, so top ends up with a submodule two levels down.
    lib.git({"submodule", "add", "-q", url(deep), "deep"});
    lib.commit("lib with deep");
    other.commit("other one", {{"o.txt", "o\n"}});
    top.commit("top one", {{"t.txt", "t\n"}});
    top.git({"submodule", "add", "-q", url(lib), "libs/lib"});
    top.git({"submodule", "add", "-q", url(other), "other"});
    top.commit("submodules");
    // Without --recursive the nested deep inside top's libs/lib would stay uninitialised.
    top.git({"submodule", "update", "-q", "--init", "--recursive"});
  }
  static std::string url(const Repo& r) { return "file://" + r.root(); }
  // Runs args through the action runner signed out, sending progress to the fixture's recording
  // channel.
  Result<std::string> act(const Repo& r, std::vector<std::string> args) {
    return run_action(r.path(), args, std::nullopt, test::signed_out(), progress.channel);
  }
};

TEST_F(SubmoduleRepos, NestedUninitialisedChangedAndMoved) {
  // A clone leaves the submodules uninitialised until an update.
  testing::TempDir away;
  // A clone in a separate folder, so top's own checkouts stay as they are.
  testing::git(away.path(), {"clone", "-q", url(top), "copy"});
  auto fresh = submodules(away.path() / "copy");
  ASSERT_TRUE(fresh) << fresh.error();
  const std::string lib_head = lib.head();
  // Only the two top-level entries appear, since deep cannot be listed before lib is checked out;
  // recorded is the commit top records and commit is empty.
  EXPECT_EQ(*fresh, R"([{"path":"libs/lib","recorded":")" + lib_head +
                        R"(","commit":"","state":"uninitialized","modified":false},{"path":"other","recorded":")" +
                        other.head() + R"(","commit":"","state":"uninitialized","modified":false}])");

  // Update with progress: every level checked out, nested included.
  auto updated = run_action(away.path() / "copy", {"submodule", "update", "--init", "--recursive", "--progress"},
                            std::nullopt, test::signed_out(), progress.channel);
  ASSERT_TRUE(updated) << updated.error();
  // --progress must have produced progress text on the channel.
  EXPECT_FALSE(progress.texts().empty());
  // The nested file proves the update reached the third level.
  EXPECT_EQ(testing::read_file(away.path() / "copy/libs/lib/deep/d.txt"), "d\n");

  // In the original: the lib moves on (out of date), other gets a local change, then lib is moved.
  const std::string old_lib = lib_head;
  // An empty commit inside top's checkout of lib moves its HEAD past the commit top records, so
  // lib becomes out of date with no files modified.
  testing::git(top.path() / "libs/lib", {"commit", "-q", "--allow-empty", "-m", "lib two"});
  // substr(0, 40) drops the newline git prints after the hash.
  const std::string new_lib = testing::git(top.path() / "libs/lib", {"rev-parse", "HEAD"}).substr(0, 40);
  // A changed tracked file shows as 'M' in other's porcelain entry, so other is modified while its
  // commit stays current.
  testing::write_file(top.path() / "other/o.txt", "changed\n");
  auto now = submodules(top.path());
  ASSERT_TRUE(now) << now.error();
  // deep is listed now because lib is checked out, and its recorded and checked-out commits are
  // both deep's head.
  EXPECT_EQ(*now, R"([{"path":"libs/lib","recorded":")" + old_lib + R"(","commit":")" + new_lib +
                      R"(","state":"out_of_date","modified":false},{"path":"libs/lib/deep","recorded":")" + deep.head() +
                      R"(","commit":")" + deep.head() + R"(","state":"current","modified":false},{"path":"other","recorded":")" +
                      other.head() + R"(","commit":")" + other.head() + R"(","state":"current","modified":true}])");

  // The changes view's diff names the commits between the recorded and the checked-out one.
  auto diff = file_diff(top.path(), "libs/lib", false, false);
  ASSERT_TRUE(diff) << diff.error();
  // The diff names the range by the first seven characters of each hash, then the commit subjects
  // in it.
  EXPECT_EQ(*diff, "Submodule libs/lib " + old_lib.substr(0, 7) + ".." + new_lib.substr(0, 7) + ":\n  > lib two\n");
  // Staging it records the new commit.
  ASSERT_TRUE(act(top, {"add", "--", "libs/lib"}));
  // ":libs/lib" names the index entry, so this checks that staging recorded new_lib.
  EXPECT_EQ(top.git({"rev-parse", ":libs/lib"}).substr(0, 40), new_lib);
  auto staged = file_diff(top.path(), "libs/lib", true, false);
  ASSERT_TRUE(staged) << staged.error();
  // The staged diff shows the same range as the unstaged one did before staging.
  EXPECT_EQ(*staged, "Submodule libs/lib " + old_lib.substr(0, 7) + ".." + new_lib.substr(0, 7) + ":\n  > lib two\n");

  top.git({"commit", "-q", "-m", "lib two"});
  // The new name holds a space, so the path must come through whole.
  top.git({"mv", "libs/lib", "moved lib"});
  auto moved = submodules(top.path());
  ASSERT_TRUE(moved) << moved.error();
  // Only a fragment is searched for, since the whole JSON also carries other entries.
  EXPECT_NE(moved->find(R"({"path":"moved lib","recorded":")" + new_lib + R"(","commit":")" + new_lib +
                        R"(","state":"current")"),
            std::string::npos)
      << *moved;
  // The nested submodule is listed under the moved path.
  EXPECT_NE(moved->find(R"("path":"moved lib/deep")"), std::string::npos) << *moved;
  // Sync rewrites the URLs of every level.
  ASSERT_TRUE(act(top, {"submodule", "sync", "--recursive"}));
}

// A repository without submodules takes the early "[]" answer; a folder that is no repository
// makes git fail and that failure is returned.
TEST(Submodules, NoneGivesAnEmptyListAndAFolderOutsideFails) {
  Repo repo;
  repo.commit("one");
  auto none = submodules(repo.path());
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, "[]");
  testing::TempDir plain;
  EXPECT_FALSE(submodules(plain.path()));
}

}  // namespace
}  // namespace ibis::git
