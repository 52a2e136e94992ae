/*
 * Tests for turning a folder into a repository, run against real repositories and temporary
 * folders. The `repo_root` tests compare its result with git's own `rev-parse --show-toplevel`
 * output. The `trust_repo` tests read back git's global `safe.directory` list and clear it again,
 * so later tests start with it empty. The `repos_in` tests check which entries count as
 * repositories, the order they come in, and the system error texts for a folder that cannot be
 * listed.
 */
#include "git/discovery.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "base/text.h"
#include "git/runner.h"
#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using testing::Repo;
using testing::TempDir;

// A file, two nested subfolders and the top itself must all resolve to the same text that git
// prints for the top-level folder.
TEST(RepoRoot, FileSubfolderAndTopGiveTheSameText) {
  Repo repo;
  repo.commit("base", {{"src/deep/main.c", "int x;\n"}});
  // `text::trim` drops the line break that git ends its output with.
  const std::string top = std::string(text::trim(repo.git({"rev-parse", "--show-toplevel"})));
  for (const auto& p : {repo.path() / "src/deep/main.c", repo.path() / "src/deep", repo.path() / "src",
                        repo.path()}) {
    auto root = repo_root(p.string());
    ASSERT_TRUE(root) << p << ": " << root.error();
    EXPECT_EQ(*root, top) << p;
  }
}

// `repo_root` must keep a trailing space in the folder name, so it cannot simply trim git's
// output.
TEST(RepoRoot, FolderNameEndingWithSpaceIsKept) {
  TempDir dir;
  Repo repo(dir / "work ");
  auto root = repo_root(repo.root());
  ASSERT_TRUE(root) << root.error();
  // Trimming git's output also removes the folder's own trailing space here, so the expected text
  // puts that space back.
  EXPECT_EQ(*root, std::string(text::trim(repo.git({"rev-parse", "--show-toplevel"}))) + " ");
  EXPECT_TRUE(root->ends_with("/work "));
}

// A folder outside any repository fails, and the failure carries git's own message.
TEST(RepoRoot, Failures) {
  TempDir outside;
  auto none = repo_root(outside.path().string());
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("not a git repository"), std::string::npos) << none.error();
  // A missing or empty folder: Runner.MissingOrEmptyFolderGivesTheSystemText.
}

// The folder git names in its refusal: the text after "safe.directory " on its line.
std::string refused_folder(const std::string& message) {
  // Example: for a line "… safe.directory /srv/x" followed by a line break, the result is
  // "/srv/x". The result is empty when the key is not in the message.
  const std::string key = "safe.directory ";
  const auto at = message.find(key);
  if (at == std::string::npos) return {};
  const auto start = at + key.size();
  const auto end = message.find('\n', start);
  return std::string(text::trim(message.substr(start, end == std::string::npos ? std::string::npos : end - start)));
}

TEST(TrustRepo, RepositoryOwnedByAnotherUser) {
  // Only root can give the repository to another user. Without root the test is skipped, not
  // failed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a repository to another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  Repo repo;
  repo.commit("base", {{"a.txt", "a\n"}});
  Command chown;
  chown.program = "chown";
  // The numeric uid is used, and `-R` hands over every file, so git sees the whole repository as
  // owned by someone else.
  chown.args = {"-R", std::to_string(nobody->pw_uid), repo.root()};
  auto changed = runner::run_captured(chown);
  ASSERT_TRUE(changed && changed->status == 0);

  auto refused = repo_root(repo.root());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("dubious ownership"), std::string::npos) << refused.error();
  // The path is taken in git's own spelling from its refusal, so trusting it matches what git
  // compares against.
  const std::string folder = refused_folder(refused.error());
  ASSERT_FALSE(folder.empty()) << refused.error();

  ASSERT_TRUE(trust_repo(folder));
  auto root = repo_root(repo.root());
  ASSERT_TRUE(root) << root.error();
  // Once trusted, the root is exactly the text that git named in its refusal.
  EXPECT_EQ(*root, folder);

  // Added as given, once per call, to the global configuration (the test's own, see test_main).
  ASSERT_TRUE(trust_repo(folder));
  std::string listed;
  TempDir elsewhere;
  // This runs from an unrelated folder so that only the global configuration is read, and
  // `--get-all` lists each stored value on its own line.
  ASSERT_EQ(testing::git_status(elsewhere.path(), {"config", "--global", "--get-all", "safe.directory"}, &listed), 0);
  // Two calls give two identical entries, because `trust_repo` does not remove duplicates.
  EXPECT_EQ(listed, folder + "\n" + folder + "\n");
  // This clears the list so that later tests start with no trusted folders.
  testing::git(elsewhere.path(), {"config", "--global", "--unset-all", "safe.directory"});
}

// A value starting with "--" must be stored as text, not read by `git config` as one of its own
// options.
TEST(TrustRepo, ValueThatLooksLikeAnOptionIsStoredAsGiven) {
  TempDir elsewhere;
  ASSERT_TRUE(trust_repo("--file=/tmp/x"));
  std::string listed;
  ASSERT_EQ(testing::git_status(elsewhere.path(), {"config", "--global", "--get-all", "safe.directory"}, &listed), 0);
  EXPECT_EQ(listed, "--file=/tmp/x\n");
  testing::git(elsewhere.path(), {"config", "--global", "--unset-all", "safe.directory"});
}

// "A-repo" sorts before "b-repo" because uppercase letters come before lowercase in byte order.
// "linked" counts because it has a ".git" file, while "notes" and "file.txt" have no ".git" and
// are left out.
TEST(ReposIn, ListsChildrenWithGitInByteOrder) {
  TempDir dir;
  Repo b(dir / "b-repo");
  Repo a(dir / "A-repo");
  std::filesystem::create_directories(dir / "notes");
  testing::write_file(dir / "linked/.git", "gitdir: /somewhere/else\n");  // a linked working tree
  testing::write_file(dir / "file.txt", "x");
  auto found = repos_in(dir.path().string());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (std::vector<std::string>{(dir / "A-repo").string(), (dir / "b-repo").string(),
                                              (dir / "linked").string()}));
}

// Only the entries inside the folder are checked, so a repository's own folder lists nothing, and
// "sub" has no ".git".
TEST(ReposIn, DoesNotListTheFolderItself) {
  Repo repo;
  std::filesystem::create_directories(repo.path() / "sub");
  auto found = repos_in(repo.root());
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->empty());
}

// Both failures report the system's error text as it is, with no path added.
TEST(ReposIn, FolderThatCannotBeListed) {
  TempDir dir;
  auto missing = repos_in((dir / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  testing::write_file(dir / "file", "x");
  auto file = repos_in((dir / "file").string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Not a directory");
}

}  // namespace
}  // namespace ibis::git
