/*
 * Tests identity reading and writing at both scopes, and init_repo, against real git runs. The
 * identity tests change the test binary's global configuration, so each one holds a GlobalIdentity
 * that sets the known Ada pair on entry and on exit. read() parses identity's JSON, so whole
 * objects can be compared with nlohmann::json equality. The init tests work in temporary folders.
 * One of them changes init.defaultBranch globally and sets it back through a local Restore struct,
 * which runs even after a failed ASSERT.
 */
#include "git/setup.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/files.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace ibis::git {
namespace {

using nlohmann::json;

// The test binary's global configuration names Ada; each test puts it back as it was.
struct GlobalIdentity {
  // Setting the pair in the constructor makes the first expectation independent of earlier tests.
  GlobalIdentity() { EXPECT_TRUE(set_identity(std::nullopt, false, "Ada Lovelace", "ada@example.com")); }
  ~GlobalIdentity() { EXPECT_TRUE(set_identity(std::nullopt, false, "Ada Lovelace", "ada@example.com")); }
};

json read(const std::optional<std::filesystem::path>& repo) {
  auto r = identity(repo);
  // On failure the error is reported and an empty json is returned, so the caller's EXPECT_EQ
  // fails instead of parse throwing.
  if (!r) ADD_FAILURE() << r.error();
  return r ? json::parse(*r) : json();
}

TEST(Identity, ReadsAndWritesEachScopeAndEmptyRemovesTheValue) {
  GlobalIdentity restore;
  testing::Repo repo;
  // With no repository, local is null and global shows the pair GlobalIdentity set.
  EXPECT_EQ(read(std::nullopt), json::parse(R"({"global":{"name":"Ada Lovelace","email":"ada@example.com"},"local":null})"));
  // A fresh repository has no local values, so both read as empty strings.
  EXPECT_EQ(read(repo.path())["local"], json::parse(R"({"name":"","email":""})"));

  // The leading "-" checks that write_value's "--" keeps the name a value and not an option.
  ASSERT_TRUE(set_identity(repo.path(), true, "-Grace Hopper", "grace@example.com"));
  EXPECT_EQ(repo.git({"config", "--local", "user.name"}), "-Grace Hopper\n");
  // An empty email unsets the global key, which then reads back as "".
  ASSERT_TRUE(set_identity(std::nullopt, false, "Charles Babbage", ""));
  EXPECT_EQ(read(repo.path()), json::parse(R"({"global":{"name":"Charles Babbage","email":""},)"
                                           R"("local":{"name":"-Grace Hopper","email":"grace@example.com"}})"));
  // Removing a value that is not set is no failure.
  ASSERT_TRUE(set_identity(repo.path(), true, "", ""));
  // The second call finds neither key set, so it relies on write_value accepting --unset-all's
  // exit code 5.
  ASSERT_TRUE(set_identity(repo.path(), true, "", ""));
  EXPECT_EQ(read(repo.path())["local"], json::parse(R"({"name":"","email":""})"));
}

TEST(Identity, RefusesValuesGitCannotWriteIntoACommit) {
  GlobalIdentity restore;
  testing::Repo repo;
  // Every case is refused by check_identity_value before any write, so the local values stay
  // empty, as checked after the loop.
  const struct {
    std::string name, email, failure;
  } cases[] = {
      {"Ada\nLovelace", "a@x", "A name cannot contain a line break, \"<\" or \">\""},
      {"Ada <x>", "a@x", "A name cannot contain a line break, \"<\" or \">\""},
      {"Ada", "<a@x>", "An e-mail address cannot contain a line break, \"<\" or \">\""},
      {"Ada", "a@x\r", "An e-mail address cannot contain a line break, \"<\" or \">\""},
  };
  for (const auto& c : cases) {
    auto r = set_identity(repo.path(), true, c.name, c.email);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
  }
  EXPECT_EQ(read(repo.path())["local"], json::parse(R"({"name":"","email":""})"));
  // A local scope without a repository passes the value checks and then fails in scope_of.
  auto no_repo = set_identity(std::nullopt, true, "Ada", "a@x");
  ASSERT_FALSE(no_repo);
  EXPECT_EQ(no_repo.error(), "A repository is needed for an identity of its own");
}

TEST(InitRepo, UsesTheConfiguredBranchAndWritesOnlyTheChosenFiles) {
  testing::TempDir dir;
  // Setting the default branch to trunk globally shows that init_repo leaves the choice of branch
  // to git's configuration.
  testing::git(dir.path(), {"config", "--global", "init.defaultBranch", "trunk"});
  struct Restore {
    testing::TempDir& dir;
    // The destructor sets main, not the earlier value, whatever the test's outcome.
    ~Restore() { testing::git(dir.path(), {"config", "--global", "init.defaultBranch", "main"}); }
  } restore{dir};

  const auto bare = dir / "plain";
  auto r = init_repo(bare.string(), std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, bare.string());
  EXPECT_EQ(testing::git(bare, {"symbolic-ref", "HEAD"}), "refs/heads/trunk\n");
  // With no files given, the new repository has nothing untracked.
  EXPECT_EQ(testing::git(bare, {"status", "--porcelain", "--untracked-files=all"}), "");

  const auto full = dir / "deeper" / "with files";
  // A nested path with a space, whose parent folders do not exist yet.
  r = init_repo(full.string(), std::string("# With files\n"), std::string("node_modules/\n"));
  ASSERT_TRUE(r) << r.error();
  // Both files are present but untracked, so init_repo neither adds nor commits them.
  EXPECT_EQ(testing::git(full, {"status", "--porcelain", "--untracked-files=all"}), "?? .gitignore\n?? README.md\n");
  EXPECT_EQ(platform::read_file(full / "README.md")->value(), "# With files\n");
  EXPECT_EQ(platform::read_file(full / ".gitignore")->value(), "node_modules/\n");
}

TEST(InitRepo, KeepsWhatTheFolderHasAndRefusesARepositoryOrARelativePath) {
  testing::TempDir dir;
  const auto folder = dir / "existing";
  // README.md already holds "mine", so only .gitignore is written.
  testing::write_file(folder / "README.md", "mine\n");
  auto r = init_repo(folder.string(), std::string("# new\n"), std::string("*.o\n"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(platform::read_file(folder / "README.md")->value(), "mine\n");
  EXPECT_EQ(platform::read_file(folder / ".gitignore")->value(), "*.o\n");

  testing::Repo repo;
  const struct {
    std::string path, failure;
  } cases[] = {
      {repo.root(), "This folder is already a Git repository: " + repo.root()},
      {"relative/folder", "The new repository's folder must be a full path: relative/folder"},
      {"-q", "The new repository's folder must be a full path: -q"},
  };
  for (const auto& c : cases) {
    // Each path is refused before any file is written; "-q" fails the full-path rule.
    r = init_repo(c.path, std::string("x"), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
  }
  // The existing repository's README.md, if it has one, must not have become "x".
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "README.md") &&
               platform::read_file(repo.path() / "README.md")->value() == "x");
}

}  // namespace
}  // namespace ibis::git
