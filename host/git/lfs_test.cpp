/*
 * Tests the two parsers on hand-written output and lfs_info on real repositories: one with LFS set
 * up and a pointer-only file, one whose PATH has git but no git-lfs, and a plain folder where the
 * pattern listing fails.
 */
#include "git/lfs.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using testing::Repo;
using testing::TempDir;

TEST(ParseLfsTrack, PatternsFromIndentedLines) {
  const std::string output =
      "Listing tracked patterns\n"
      "    *.bin (.gitattributes)\n"
      "    assets/*.psd (assets/.gitattributes)\r\n"
      "    my (1).zip (.gitattributes)\n"
      "    no-origin\n"
      "   three spaces (.gitattributes)\n"
      "Listing excluded patterns\n";
  // "no-origin" lacks " (", the three-space line and both headings are skipped, and "my (1).zip"
  // keeps its own parentheses.
  EXPECT_EQ(parse_lfs_track(output), (std::vector<std::string>{"*.bin", "assets/*.psd", "my (1).zip"}));
  EXPECT_TRUE(parse_lfs_track("").empty());
}

TEST(ParseLfsFiles, MarkersPathsAndSizes) {
  const std::string output =
      "4d7a214614 * assets/logo.png (1.2 MB)\n"
      "0123456789 - dir with space/a (b).bin (12 B)\r\n"
      "abcdef0123 ? odd.bin (3 KB)\n"
      "abcdef0123 * no-size.bin\n"
      "onlyoneSpace x\n"
      "\n";
  const auto files = parse_lfs_files(output);
  // Three remain: no-size.bin has no " (", "onlyoneSpace x" has two fields, and the empty line has
  // none.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path, "assets/logo.png");
  EXPECT_EQ(files[0].size, "1.2 MB");
  EXPECT_TRUE(files[0].local);
  EXPECT_EQ(files[1].path, "dir with space/a (b).bin");
  EXPECT_EQ(files[1].size, "12 B");
  EXPECT_FALSE(files[1].local);
  EXPECT_EQ(files[2].path, "odd.bin");
  // The "?" marker is not local.
  EXPECT_FALSE(files[2].local);
}

TEST(LfsInfo, ReportsPatternsAndFiles) {
  Repo repo;
  repo.git({"lfs", "install", "--local"});
  repo.git({"lfs", "track", "*.bin"});
  repo.commit("lfs", {{"here.bin", std::string(2048, 'h')}, {"away.bin", "away\n"}, {"plain.txt", "t\n"}});
  // Leave only the pointer of away.bin in the working tree.
  std::filesystem::remove(repo.path() / "away.bin");
  {
    testing::ScopedEnv skip("GIT_LFS_SKIP_SMUDGE", "1");
    // With smudging skipped, checkout writes the pointer, so ls-files marks away.bin as not local.
    repo.git({"checkout", "--", "away.bin"});
  }
  auto info = lfs_info(repo.path());
  ASSERT_TRUE(info) << info.error();
  // Sizes are as LFS prints them: "away\n" is 5 bytes, here.bin 2048 bytes.
  EXPECT_EQ(lfs_info_json(*info),
            R"({"installed":true,"patterns":["*.bin"],"files":[)"
            R"({"path":"away.bin","size":"5 B","local":false},{"path":"here.bin","size":"2.0 KB","local":true}]})");
}

TEST(LfsInfo, NotInstalledIsAResultNotAFailure) {
  // A lookup path with git on it but not git-lfs.
  TempDir bin;
  std::filesystem::path git;
  // The first of these git binaries that exists is used.
  for (const char* candidate : {"/usr/bin/git", "/bin/git", "/usr/local/bin/git"}) {
    if (std::filesystem::exists(candidate)) {
      git = candidate;
      break;
    }
  }
  ASSERT_FALSE(git.empty());
  // Only git is linked into the folder, so `git lfs version` finds no git-lfs on this PATH.
  std::filesystem::create_symlink(git, bin / "git");
  Repo repo;
  testing::ScopedEnv path("PATH", bin.path().c_str());
  auto info = lfs_info(repo.path());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(lfs_info_json(*info), R"({"installed":false,"patterns":[],"files":[]})");
}

TEST(LfsInfo, FailingPatternListFails) {
  // A plain folder passes the version probe but fails at `lfs track`, so the whole result fails.
  TempDir plain;  // `lfs version` answers anywhere; `lfs track` needs a repository
  auto info = lfs_info(plain.path());
  ASSERT_FALSE(info);
  EXPECT_FALSE(info.error().empty());
}

}  // namespace
}  // namespace ibis::git
