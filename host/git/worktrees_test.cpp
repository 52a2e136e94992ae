/*
 * Tests the worktree parser and JSON writer on hand-built porcelain bytes, then add, lock, unlock,
 * prune and remove run through the action runner against real git. The fixture's listed helper
 * stores git's output in a string the caller owns, because the parsed records point into it. Each
 * command test reads the listing again after every step to check paths, branches and the locked or
 * prunable flags.
 */
#include "git/worktrees.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "git/action.h"
#include "git/action_test_support.h"
#include "testing/git_fixture.h"
#include "testing/recording_channel.h"

namespace ibis::git {
namespace {

namespace fs = std::filesystem;
using testing::Repo;
using testing::TempDir;

const std::string kHash(40, 'a');

TEST(ParseWorktrees, EveryKindOfRecord) {
  using namespace std::string_literals;
  // Seven records: a locked one without and with a reason, a prunable one, a bare one, one with no
  // worktree line, and a last one with an unknown field and no closing empty field.
  const std::string output =
      "worktree /r/main\0HEAD "s + kHash + "\0branch refs/heads/main\0\0"s +
      "worktree /r/wt one\0HEAD "s + kHash + "\0branch refs/heads/feature/x\0locked\0\0"s +
      "worktree /r/wt2\0HEAD "s + kHash + "\0detached\0locked usb disk\0\0"s +
      "worktree /r/gone\0HEAD "s + kHash + "\0detached\0prunable gitdir file points to non-existent location\0\0"s +
      "worktree /r/bare.git\0bare\0\0"s +
      "HEAD "s + kHash + "\0branch refs/heads/orphan\0\0"s +  // no path: skipped
      "worktree /r/new\0HEAD 0000000000000000000000000000000000000000\0branch refs/heads/unborn\0future field\0"s;
  const auto list = parse_worktrees(output);
  // Six, because the record without a worktree line is dropped.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0].path, "/r/main");
  EXPECT_EQ(list[0].branch, "main");
  EXPECT_EQ(list[0].hash, kHash);
  EXPECT_FALSE(list[0].locked || list[0].detached || list[0].prunable || list[0].bare);
  EXPECT_EQ(list[1].path, "/r/wt one");
  EXPECT_EQ(list[1].branch, "feature/x");
  EXPECT_TRUE(list[1].locked);
  // "locked" with no reason leaves lock_reason empty.
  EXPECT_EQ(list[1].lock_reason, "");
  EXPECT_TRUE(list[2].detached);
  EXPECT_EQ(list[2].branch, "");
  EXPECT_EQ(list[2].lock_reason, "usb disk");
  EXPECT_TRUE(list[3].prunable);
  EXPECT_EQ(list[3].prunable_reason, "gitdir file points to non-existent location");
  EXPECT_TRUE(list[4].bare);
  // The bare record has no HEAD field, so its hash stays empty.
  EXPECT_EQ(list[4].hash, "");
  EXPECT_EQ(list[5].branch, "unborn");  // the last record needs no closing empty field
  EXPECT_TRUE(parse_worktrees("").empty());
}

TEST(WorktreesJson, FirstIsMainAndNamesKeepTheirBytes) {
  using namespace std::string_literals;
  // The second path ends in a byte above 0x7F; the expected JSON holds whatever path() writes for
  // it, and the detached tree gets a null branch.
  const std::string output = "worktree /r/main\0HEAD "s + kHash + "\0branch refs/heads/main\0\0"s +
                             "worktree /r/caf\xE9\0HEAD "s + kHash + "\0detached\0locked why\0\0"s;
  EXPECT_EQ(worktrees_json(parse_worktrees(output)),
            R"([{"path":"/r/main","hash":")" + kHash +
                R"(","branch":"main","main":true,"bare":false,"detached":false,"locked":false,"lock_reason":"",)"
                R"("prunable":false,"prunable_reason":""},{"path":"/r/caf\u0000E9","hash":")" + kHash +
                R"(","branch":null,"main":false,"bare":false,"detached":true,"locked":true,"lock_reason":"why",)"
                R"("prunable":false,"prunable_reason":""}])");
}

// The vectors the UI sends, run through the action runner against real git.
class WorktreeCommands : public ::testing::Test {
 protected:
  Repo repo;
  TempDir away;
  testing::RecordingChannel progress;

  Result<std::string> act(std::vector<std::string> args) {
    return run_action(repo.path(), args, std::nullopt, test::signed_out(), progress.channel);
  }
  std::vector<Worktree> listed(std::string& bytes) {
    // The bytes go to the caller's string so the returned views stay valid as long as it does.
    bytes = repo.git({"worktree", "list", "--porcelain", "-z"});
    return parse_worktrees(bytes);
  }
};

TEST_F(WorktreeCommands, AddForNewAndExistingBranchLockAndPrune) {
  repo.commit("one", {{"a.txt", "one\n"}});
  repo.git({"branch", "existing"});
  const fs::path fresh = away.path() / "fresh tree";
  // A name starting with '-' comes after "--", so git reads it as a path and not as an option.
  const fs::path old = away.path() / "-old";
  // -b topic creates the branch topic from main for the new tree.
  ASSERT_TRUE(act({"worktree", "add", "-b", "topic", "--", fresh.string(), "main"}));
  ASSERT_TRUE(act({"worktree", "add", "--", old.string(), "existing"}));
  ASSERT_TRUE(act({"worktree", "lock", "--", old.string()}));
  std::string bytes;
  auto list = listed(bytes);
  // The main tree plus the two added ones, with the main tree first.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, repo.root());
  EXPECT_EQ(list[1].path, old.string());
  EXPECT_EQ(list[1].branch, "existing");
  EXPECT_TRUE(list[1].locked);
  EXPECT_EQ(list[2].path, fresh.string());
  EXPECT_EQ(list[2].branch, "topic");
  EXPECT_EQ(testing::read_file(fresh / "a.txt"), "one\n");

  // A folder deleted by hand leaves an entry that prune clears; a locked one stays.
  fs::remove_all(fresh);
  fs::remove_all(old);
  list = listed(bytes);
  EXPECT_TRUE(list[2].prunable);
  EXPECT_FALSE(list[1].prunable);
  // Prune clears the unlocked entry and keeps the locked one.
  ASSERT_TRUE(act({"worktree", "prune"}));
  list = listed(bytes);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].path, old.string());
  // Once unlocked, the second prune clears it too, leaving only the main tree.
  ASSERT_TRUE(act({"worktree", "unlock", "--", old.string()}));
  ASSERT_TRUE(act({"worktree", "prune"}));
  EXPECT_EQ(listed(bytes).size(), 1u);
}

TEST_F(WorktreeCommands, RemoveRefusesChangesUnlessForced) {
  repo.commit("one", {{"a.txt", "one\n"}});
  const fs::path clean = away.path() / "clean";
  const fs::path dirty = away.path() / "dirty";
  ASSERT_TRUE(act({"worktree", "add", "-b", "c", "--", clean.string(), "main"}));
  ASSERT_TRUE(act({"worktree", "add", "-b", "d", "--", dirty.string(), "main"}));
  // A changed tracked file and a new untracked one both make git refuse a plain remove.
  testing::write_file(dirty / "a.txt", "changed\n");
  testing::write_file(dirty / "new.txt", "new\n");

  ASSERT_TRUE(act({"worktree", "remove", "--", clean.string()}));
  EXPECT_FALSE(fs::exists(clean));

  auto refused = act({"worktree", "remove", "--", dirty.string()});
  ASSERT_FALSE(refused);
  // git's refusal names --force, and both files stay as they were.
  EXPECT_NE(refused.error().find("--force"), std::string::npos) << refused.error();
  EXPECT_EQ(testing::read_file(dirty / "a.txt"), "changed\n");
  EXPECT_EQ(testing::read_file(dirty / "new.txt"), "new\n");

  ASSERT_TRUE(act({"worktree", "remove", "--force", "--", dirty.string()}));
  EXPECT_FALSE(fs::exists(dirty));
  // The branches stay.
  EXPECT_EQ(repo.git({"branch", "--list", "c", "d", "--format=%(refname:short)"}), "c\nd\n");
}

TEST(Worktrees, CommandAnswersJsonOrGitsFailure) {
  Repo repo;
  repo.commit("one");
  auto json = worktrees(repo.path());
  ASSERT_TRUE(json) << json.error();
  // rfind at position 0 checks that the JSON begins with the main tree's path.
  EXPECT_EQ(json->rfind(R"([{"path":")" + repo.root() + R"(",)", 0), 0u) << *json;
  TempDir plain;
  // A folder that is no repository returns git's failure.
  EXPECT_FALSE(worktrees(plain.path()));
}

}  // namespace
}  // namespace ibis::git
