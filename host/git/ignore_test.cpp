/*
 * Tests for appending patterns to a top-level .gitignore and asking git which paths are then
 * ignored. One table of cases checks the pure text computation and then the same edits on real
 * files, including that a file needing nothing is left untouched. Further tests cover patterns
 * that contain line breaks, `check-ignore` on tracked and untracked paths, an inherited
 * literal-pathspecs setting, the case where git never runs for an empty path list, and filesystem
 * failures.
 */
#include "git/ignore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using namespace std::string_literals;
using testing::Repo;
using testing::TempDir;

// Each case gives the current file (or none), the patterns, and the exact bytes expected to be
// appended. Both the pure test and the file test run the same table.
const struct AdditionCase {
  const char* what;
  std::optional<std::string> existing;  // none: no .gitignore
  std::vector<std::string> patterns;
  std::string added;
} kAdditionCases[] = {
    {"present, LF", "*.log\nbuild/\n", {"build/"}, ""},
    {"present, CR LF", "*.log\r\nbuild/\r\n", {"build/"}, ""},
    {"present as the last line without a line break", "*.log\nbuild/", {"build/"}, ""},
    {"missing final line break", "*.log", {"build/"}, "\nbuild/\n"},
    {"CR LF kept", "*.log\r\n", {"build/", "*.tmp"}, "build/\r\n*.tmp\r\n"},
    {"CR LF file without final line break", "*.log\r\nobj/", {"build/"}, "\r\nbuild/\r\n"},
    {"one CR LF makes the file CR LF", "a\nb\r\n", {"c"}, "c\r\n"},
    {"new file", std::nullopt, {"build/", "*.tmp"}, "build/\n*.tmp\n"},
    {"empty file", "", {"build/"}, "build/\n"},
    {"same pattern twice", "*.log\n", {"build/", "build/"}, "build/\nbuild/\n"},
    {"only the missing ones", "a\nc\n", {"a", "b", "c", "d"}, "b\nd\n"},
    {"lines compared whole, spaces kept", " build/\nbuild/ \n", {"build/"}, "build/\n"},
    {"nothing given", "a", {}, ""},
    {"non-UTF-8 bytes stay", "caf\xe9\n\xff\xfe", {"build/", "caf\xc3\xa9"}, "\nbuild/\ncaf\xc3\xa9\n"},
};

// A missing file is given as empty text, just as `ignore_paths` treats a .gitignore that is not
// there.
TEST(IgnoreFileAdditions, Table) {
  for (const auto& c : kAdditionCases)
    EXPECT_EQ(ignore_file_additions(c.existing.value_or(""), c.patterns), c.added) << c.what;
}

// The same cases against a real file: the existing bytes stay, the additions follow, and a file
// that needs nothing is not written at all.
TEST(IgnorePaths, EditsTheFileByteFaithfully) {
  // Each case gets a fresh folder, and the existing file is dated a day back, so a rewrite would
  // show as a new modification time even when the bytes are the same.
  for (const auto& c : kAdditionCases) {
    TempDir dir;
    const auto file = dir / ".gitignore";
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    if (c.existing) {
      testing::write_file(file, *c.existing);
      std::filesystem::last_write_time(file, old_time);
    }
    // With no paths, git never runs, so a plain temporary folder is enough.
    auto r = ignore_paths(dir.path(), c.patterns, {});
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_TRUE(r->empty());
    // When nothing is to be added, no file may be created and an existing one must keep its old
    // modification time.
    if (c.added.empty()) {
      EXPECT_EQ(std::filesystem::exists(file), c.existing.has_value()) << c.what;
      if (c.existing) {
        EXPECT_EQ(std::filesystem::last_write_time(file), old_time) << c.what << ": rewritten";
      }
    } else {
      EXPECT_EQ(testing::read_file(file), c.existing.value_or("") + c.added) << c.what;
    }
  }
}

TEST(IgnorePaths, PatternWithLineBreakIsRefusedAndNothingWritten) {
  // The bad pattern comes after a valid one, so this checks that the whole list is refused before
  // anything is written.
  for (const std::string bad : {"build/\n!keep", "a\rb", "tail\n"}) {
    TempDir dir;
    testing::write_file(dir / ".gitignore", "*.log");
    auto r = ignore_paths(dir.path(), {"ok/", bad}, {});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "An ignore pattern cannot contain a line break");
    EXPECT_EQ(testing::read_file(dir / ".gitignore"), "*.log");
  }
}

TEST(IgnorePaths, ReportsIgnoredPathsTrackedOrNot) {
  Repo repo;
  // The committed .gitignore uses CR LF, so the new patterns must be appended with CR LF as well.
  repo.commit("base", {{"build/out.txt", "o\n"}, {"src/main.c", "int x;\n"}, {".gitignore", "*.log\r\n"}});
  repo.write("build/new.txt", "n\n");
  repo.write("dir with space/x.tmp", "t\n");
  auto r = ignore_paths(repo.path(), {"build/", "*.tmp"},
                        {"build/out.txt", "src/main.c", "build/new.txt", "dir with space/x.tmp", "a.log"});
  ASSERT_TRUE(r) << r.error();
  // "build/out.txt" is tracked and still reported, because `check-ignore` runs with `--no-index`.
  // "a.log" matches the existing "*.log", and "src/main.c" matches nothing.
  EXPECT_EQ(*r, (std::vector<std::string>{"build/out.txt", "build/new.txt", "dir with space/x.tmp", "a.log"}));
  EXPECT_EQ(testing::read_file(repo.path() / ".gitignore"), "*.log\r\nbuild/\r\n*.tmp\r\n");

  // Git's exit code 1, meaning nothing is ignored, gives an empty list rather than a failure.
  auto none = ignore_paths(repo.path(), {"build/"}, {"src/main.c"});  // git exits 1
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST(IgnorePaths, WorksWhenTheHostInheritedLiteralPathspecs) {
  // With GIT_LITERAL_PATHSPECS set to 1 in the host's environment, `check-ignore` would refuse to
  // run unless `ignore_paths` overrides the variable.
  testing::ScopedEnv literal("GIT_LITERAL_PATHSPECS", "1");
  Repo repo;
  auto r = ignore_paths(repo.path(), {"build/"}, {"build/out.txt", "main.c"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, std::vector<std::string>{"build/out.txt"});
}

TEST(IgnorePaths, EmptyPathsRunNoGit) {
  TempDir plain;  // not a repository: any git run here would fail
  auto r = ignore_paths(plain.path(), {"build/"}, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(testing::read_file(plain / ".gitignore"), "build/\n");

  // Once a path is given, git runs and fails in a folder that is not a repository. The pattern was
  // already appended by the call above.
  auto checked = ignore_paths(plain.path(), {"build/"}, {"build/x"});
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().find("not a git repository"), std::string::npos) << checked.error();
}

TEST(IgnorePaths, FileSystemFailures) {
  TempDir dir;
  // An empty folder is not the host's current one: no .gitignore is written there.
  for (const std::filesystem::path& repo : {dir / "missing", std::filesystem::path()}) {
    auto missing = ignore_paths(repo, {"build/"}, {});
    ASSERT_FALSE(missing) << repo;
    EXPECT_EQ(missing.error(), "No such file or directory") << repo;
  }

  // A folder named .gitignore cannot be read as a file, and the system's error text comes back
  // unchanged.
  std::filesystem::create_directories(dir / ".gitignore");
  auto folder = ignore_paths(dir.path(), {"build/"}, {});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");
}

TEST(ParseCheckIgnore, SplitsAtNul) {
  EXPECT_EQ(parse_check_ignore(""), std::vector<std::string>{});
  // Empty fields are skipped, so the double NUL at the end adds no entry, and the space inside "b
  // c" is kept.
  EXPECT_EQ(parse_check_ignore("a\0b c\0\0"s), (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(parse_check_ignore("last"), std::vector<std::string>{"last"});
}

}  // namespace
}  // namespace ibis::git
