/*
 * Tests clone_parent on its edge cases, clone_repo's command line against FakeGit, and real clones
 * from a bare copy of a two-commit repository. FakeGit records the arguments, working folder and
 * environment git ran with, and RecordingChannel collects the progress texts. Every failure case
 * checks both the error text and that nothing was created or sent.
 */
#include "git/clone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "bridge/bridge.h"
#include "bridge/worker_pool.h"
#include "git/action_test_support.h"
#include "git/commands.h"
#include "testing/fake_git.h"
#include "testing/git_fixture.h"
#include "testing/recording_channel.h"

namespace ibis::git {
namespace {

using test::joined;
using test::kCredentialArgs;
using test::kFixedArgs;
using test::signed_in;
using test::signed_out;
using testing::FakeGit;
using testing::RecordingChannel;

// Trailing slashes are removed before the parent is taken, so "/a/b/" and "/a/b" agree. "", "/"
// and "//" strip to nothing, and relative names get no parent at all.
TEST(CloneParent, IsTheDestinationWithoutItsLastComponent) {
  struct Case {
    std::string dest;
    std::optional<std::string> parent;
  };
  const Case cases[] = {
      {"/home/ada/src/ibis", "/home/ada/src"},
      {"/home/ada/src/ibis/", "/home/ada/src"},
      {"/ibis", "/"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      // git would resolve a relative destination against the parent it runs in, not ours.
      {"ibis", std::nullopt},
      {"src/ibis", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    const auto parent = clone_parent(c.dest);
    if (c.parent) {
      ASSERT_TRUE(parent);
      EXPECT_EQ(parent->string(), *c.parent);
    } else {
      EXPECT_FALSE(parent);
    }
  }
}

TEST(CloneRepo, RunsInTheParentWithAuthenticationAndTheUrlAfterDashDash) {
  testing::TempDir parent;
  // The fake prints "Cloning into '<last argument>'..." on stderr. Its last argument is dest
  // because clone_command puts url and dest after "--".
  FakeGit fake("for a; do last=$a; done\necho \"Cloning into '$last'...\" >&2\n");
  const std::string dest = (parent / "new").string();
  RecordingChannel progress;
  // A url beginning with "--" must stay after "--" so that git reads it as a repository address
  // and not as an option.
  auto r = clone_repo("--upload-pack=touch /tmp/owned", dest, signed_in("tok"), progress.channel);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, dest);
  EXPECT_EQ(fake.argv(), joined({kFixedArgs, kCredentialArgs,
                                 {"clone", "--progress", "--", "--upload-pack=touch /tmp/owned", dest}}));
  EXPECT_EQ(fake.pwd(), std::filesystem::canonical(parent.path()));
  // signed_in's token reaches git through the environment it ran with.
  EXPECT_EQ(fake.env("ZEVODAV_TOKEN"), "tok");
  EXPECT_EQ(fake.env("GIT_SSH_COMMAND"), std::string(kBatchSsh));
  EXPECT_EQ(progress.texts(), (std::vector<std::string>{"Cloning into '" + dest + "'..."}));
  // The fake git clones nothing, so dest still not existing shows that clone_repo made no folder
  // itself.
  EXPECT_FALSE(std::filesystem::exists(dest));  // the host creates nothing itself
}

TEST(CloneRepo, DestinationWithoutParentIsInvalidAndStartsNothing) {
  FakeGit fake;
  // "" and "/" have no parent and "relative/copy" is relative, so each fails before git starts and
  // sends no progress.
  for (const std::string dest : {"", "/", "relative/copy"}) {
    SCOPED_TRACE(dest);
    RecordingChannel progress;
    auto r = clone_repo("file:///nowhere.git", dest, signed_out(), progress.channel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid folder");
    EXPECT_FALSE(fake.ran());
    EXPECT_EQ(progress.channel.sent(), 0u);
  }
}

class RealClone : public ::testing::Test {
 protected:
  void SetUp() override {
    origin_.commit("first", {{"a.txt", "one\n"}});
    origin_.commit("second", {{"b.txt", "two\n"}});
    // The bare copy at work_/origin.git is what every test here clones from.
    testing::git(work_.path(), {"clone", "--bare", "--", origin_.root(), bare().string()});
  }
  std::filesystem::path bare() const { return work_ / "origin.git"; }

  testing::Repo origin_;
  testing::TempDir work_;
};

TEST_F(RealClone, ClonesFromALocalBareRepositoryThroughTheCommand) {
  Services services;
  services.network_auth = signed_out();
  bridge::CommandTable table;
  register_change_commands(table, services);
  bridge::WorkerPool pool;
  const bridge::Bridge bridge(table, pool);

  struct Case {
    std::string name;
    std::string url;
  };
  const Case cases[] = {{"file-url", "file://" + bare().string()}, {"plain-path", bare().string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dest = (work_ / c.name).string();
    auto sink = std::make_shared<testing::RecordingSink>();
    auto r = bridge.call_here("clone_repo", {{"url", c.url}, {"dest", dest}, {"submodules", false}, {"progress", 1}},
                              testing::channels_to(sink));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, text::json_string(dest));
    const auto messages = sink->texts();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Cloning into '" + dest + "'...");
    EXPECT_EQ(testing::read_file(std::filesystem::path(dest) / "b.txt"), "two\n");
    EXPECT_EQ(testing::git(dest, {"rev-parse", "HEAD"}), origin_.head() + "\n");
  }
}

// git refuses a non-empty folder, its fatal line comes back verbatim, and keep.txt stays the
// folder's only, unchanged entry.
TEST_F(RealClone, NonEmptyDestinationFailsWithGitsMessageAndIsLeftAlone) {
  const auto dest = work_ / "taken";
  testing::write_file(dest / "keep.txt", "mine\n");
  RecordingChannel progress;
  auto r = clone_repo("file://" + bare().string(), dest.string(), signed_out(), progress.channel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "fatal: destination path '" + dest.string() +
                           "' already exists and is not an empty directory.");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dest)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, (std::vector<std::string>{"keep.txt"}));
  EXPECT_EQ(testing::read_file(dest / "keep.txt"), "mine\n");
}

// The error names the missing parent folder, which is still not created afterwards, and no
// progress was sent.
TEST_F(RealClone, MissingParentFolderCannotRunGit) {
  const auto dest = work_ / "missing" / "copy";
  RecordingChannel progress;
  auto r = clone_repo(bare().string(), dest.string(), signed_out(), progress.channel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot run git: the folder " + (work_ / "missing").string() + " does not exist");
  EXPECT_FALSE(std::filesystem::exists(work_ / "missing"));
  EXPECT_EQ(progress.channel.sent(), 0u);
}

}  // namespace
}  // namespace ibis::git
