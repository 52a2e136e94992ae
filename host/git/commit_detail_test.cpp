/*
 * Checks parse_commit_header on hand-built output, and checks commit_show, commit_file_diff and
 * commit_detail_json against real repositories made by testing::Repo. The cases cover root
 * commits, renames, deletes, merges, unknown objects, revisions that look like options, and
 * whitespace modes. render_files turns the file list into one "code path<-old" line per file, so a
 * whole list compares as a single string.
 */
#include "git/commit_detail.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using namespace std::string_literals;
using testing::Repo;

std::string render_files(const CommitDetail& d) {
  std::string out;
  for (const auto& f : d.files) {
    out += f.code + " " + f.path;
    if (f.old_path) out += "<-" + *f.old_path;
    out += "\n";
  }
  return out;
}

TEST(ParseCommitHeader, Fields) {
  auto d = parse_commit_header(
      "abc\x1f" "p1 p2\x1f" "Ada Lovelace\x1f" "ada@example.com\x1f" "1700000000\x1f" "Subject\n\nBody \x1f kept\n\n");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->hash, "abc");
  EXPECT_EQ(d->parents, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(d->author, "Ada Lovelace");
  EXPECT_EQ(d->email, "ada@example.com");
  EXPECT_EQ(d->time, 1700000000);
  EXPECT_EQ(d->message, "Subject\n\nBody \x1f kept");
}

TEST(ParseCommitHeader, EdgeCases) {
  // Two 0x1F in a row give an empty parents field, so the root has no parents. "soon" is not a
  // number, so time falls back to 0.
  auto root = parse_commit_header("abc\x1f\x1f" "A\x1f" "a@b\x1f" "soon\x1f" "m");
  ASSERT_TRUE(root) << root.error();
  EXPECT_TRUE(root->parents.empty());
  EXPECT_EQ(root->time, 0);

  // Each of these has fewer than six fields: empty output, five fields, and plain text with no
  // separator at all.
  for (const std::string short_output : {"", "abc\x1fp\x1f" "A\x1f" "a@b\x1f" "1", "tree abc\n\nfile.txt\n"}) {
    auto d = parse_commit_header(short_output);
    ASSERT_FALSE(d) << short_output;
    EXPECT_EQ(d.error(), "Cannot read the commit");
  }
}

TEST(CommitShow, RootCommitListsEveryFileAsAdded) {
  Repo repo;
  repo.write("dir/b.txt", "b\n");
  repo.write("a.txt", "a\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "First commit\n\nWith a body.\n"});
  const std::string hash = repo.head();
  // A root commit takes the diff-tree --root path.
  auto d = commit_show(repo.path(), hash);
  ASSERT_TRUE(d) << d.error();
  // The files come in git's path order, a.txt before dir/b.txt.
  EXPECT_EQ(render_files(*d), "A a.txt\nA dir/b.txt\n");
  const std::string time = std::string(text::trim(repo.git({"log", "-1", "--format=%at"})));
  // The full JSON pins the field order, the null old_path and the trimmed message. The time is
  // read back from git because the commit is made as the test runs.
  EXPECT_EQ(commit_detail_json(*d),
            R"({"hash":")" + hash + R"(","parents":[],"author":"Ada Lovelace","email":"ada@example.com","time":)" +
                time + R"(,"message":"First commit\n\nWith a body.","files":[)"
                R"({"path":"a.txt","old_path":null,"code":"A"},{"path":"dir/b.txt","old_path":null,"code":"A"}]})");
}

TEST(CommitShow, RenameAndChanges) {
  Repo repo;
  const std::string parent = repo.commit("base", {{"a.txt", "some content that stays\n"}, {"m.txt", "1\n"}, {"d.txt", "x\n"}});
  // Moving a.txt without changing it lets -M report it as R b.txt<-a.txt.
  repo.git({"mv", "a.txt", "b.txt"});
  repo.git({"rm", "-q", "d.txt"});
  repo.commit("rename", {{"m.txt", "2\n"}});
  auto d = commit_show(repo.path(), "HEAD");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->hash, repo.head());  // the full hash, as git prints it
  EXPECT_EQ(d->parents, std::vector<std::string>{parent});
  // One commit holds a rename, a delete and a modify, listed in path order.
  EXPECT_EQ(render_files(*d), "R b.txt<-a.txt\nD d.txt\nM m.txt\n");
}

TEST(CommitShow, MergeListsFilesAgainstTheFirstParent) {
  Repo repo;
  repo.commit("base", {{"a.txt", "a\n"}});
  repo.git({"checkout", "-q", "-b", "feature"});
  const std::string second = repo.commit("feature", {{"from-feature.txt", "f\n"}});
  repo.git({"checkout", "-q", "main"});
  const std::string first = repo.commit("main", {{"from-main.txt", "m\n"}});
  repo.git({"merge", "-q", "--no-ff", "-m", "Merge feature", "feature"});
  auto d = commit_show(repo.path(), repo.head());
  ASSERT_TRUE(d) << d.error();
  // The parents keep git's order: first the branch that was merged into, then feature.
  EXPECT_EQ(d->parents, (std::vector<std::string>{first, second}));
  // Only the feature file appears, because files are listed against the first parent, which
  // already has from-main.txt.
  EXPECT_EQ(render_files(*d), "A from-feature.txt\n");
  EXPECT_EQ(d->message, "Merge feature");
}

TEST(CommitShow, Failures) {
  Repo repo;
  repo.commit("base", {{"a.txt", "a\n"}});
  // A well-formed hash with no object fails inside git, and git's own message reaches the caller.
  auto missing = commit_show(repo.path(), "0123456789abcdef0123456789abcdef01234567");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("bad object 0123456789abcdef0123456789abcdef01234567"), std::string::npos)
      << missing.error();
}

// A revision that git would read as an option (`--output=<file>` writes a file) never reaches it,
// wherever a command takes one.
TEST(CommitRevisions, OneThatLooksLikeAnOptionIsRefused) {
  Repo repo;
  const std::string head = repo.commit("base", {{"a.txt", "a\n"}});
  const auto target = repo.path() / "written.txt";
  const std::string option = "--output=" + target.string();
  // Each case calls its function at once inside an immediately invoked lambda. The result is
  // reduced to Result<void> so that all three cases compare alike.
  const struct {
    const char* what;
    Result<void> got;
  } cases[] = {
      {"commit_show", [&]() -> Result<void> {
         auto r = commit_show(repo.path(), option);
         if (!r) return r.failure();
         return {};
       }()},
      {"commit_file_diff hash", [&]() -> Result<void> {
         auto r = commit_file_diff(repo.path(), option, std::nullopt, "a.txt", std::nullopt);
         if (!r) return r.failure();
         return {};
       }()},
      {"commit_file_diff parent", [&]() -> Result<void> {
         auto r = commit_file_diff(repo.path(), head, option, "a.txt", std::nullopt);
         if (!r) return r.failure();
         return {};
       }()},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.what;
    EXPECT_EQ(c.got.error(), "Invalid commit: " + option) << c.what;
  }
  // The file's absence shows that git never ran with the option.
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(CommitFileDiff, WithAndWithoutParent) {
  Repo repo;
  const std::string root = repo.commit("base", {{"a.txt", "line one\nline two\nline three\n"}, {"z.txt", "z\n"}});
  repo.git({"mv", "a.txt", "b.txt"});
  const std::string second = repo.commit("rename and edit", {{"b.txt", "line one\nline two\nline 3\n"}, {"z.txt", "zz\n"}});

  // With no parent, the root commit's own patch shows a.txt as a new file and contains neither
  // z.txt nor the commit header.
  auto added = commit_file_diff(repo.path(), root, std::nullopt, "a.txt", std::nullopt);
  ASSERT_TRUE(added) << added.error();
  EXPECT_NE(added->find("new file mode"), std::string::npos) << *added;
  EXPECT_NE(added->find("+line one\n+line two\n+line three\n"), std::string::npos) << *added;
  EXPECT_EQ(added->find("z.txt"), std::string::npos) << *added;
  EXPECT_EQ(added->find("Ada"), std::string::npos) << "no commit header: " << *added;

  // Given old_path, git pairs a.txt with b.txt as a rename and shows the edited line.
  auto renamed = commit_file_diff(repo.path(), second, root, "b.txt", "a.txt");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_NE(renamed->find("rename from a.txt\nrename to b.txt\n"), std::string::npos) << *renamed;
  EXPECT_NE(renamed->find("-line three\n+line 3\n"), std::string::npos) << *renamed;

  // Without the old path, the new name alone shows as added.
  auto alone = commit_file_diff(repo.path(), second, root, "b.txt", std::nullopt);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_NE(alone->find("new file mode"), std::string::npos) << *alone;

  // An unknown hash fails, and the message names it.
  auto missing = commit_file_diff(repo.path(), "nope", root, "b.txt", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("nope"), std::string::npos) << missing.error();
}

TEST(CommitFileDiff, WhitespaceOptionsReachGit) {
  Repo repo;
  const std::string root = repo.commit("base", {{"a.txt", "a b\nc d\n"}});
  const std::string spaced = repo.commit("spaces", {{"a.txt", "a  b\nc d\n"}});
  const std::string joined = repo.commit("join", {{"a.txt", "ab\nc d\n"}});
  // hunk says whether the patch should contain "@@", that is, whether any change survives the
  // whitespace mode. The spaced commit changes only the amount of space, which both ignore modes
  // hide. Going from "a  b" to "ab" removes the space entirely, which IgnoreAmount still shows and
  // IgnoreAll hides.
  const struct {
    std::string hash;
    std::optional<std::string> parent;
    Whitespace ws;
    bool hunk;
  } cases[] = {
      {spaced, root, Whitespace::Exact, true},
      {spaced, root, Whitespace::IgnoreAmount, false},
      {spaced, root, Whitespace::IgnoreAll, false},
      {spaced, std::nullopt, Whitespace::IgnoreAmount, false},
      {joined, spaced, Whitespace::IgnoreAmount, true},
      {joined, std::nullopt, Whitespace::IgnoreAll, false},
      {joined, std::nullopt, Whitespace::Exact, true},
  };
  // The cases exercise both the parent and the parentless branches of commit_file_diff.
  for (const auto& c : cases) {
    auto diff = commit_file_diff(repo.path(), c.hash, c.parent, "a.txt", std::nullopt, c.ws);
    ASSERT_TRUE(diff) << diff.error();
    EXPECT_EQ(diff->find("@@") != std::string::npos, c.hunk)
        << c.hash << " " << c.parent.value_or("-") << " " << static_cast<int>(c.ws) << "\n" << *diff;
  }
}

}  // namespace
}  // namespace ibis::git
