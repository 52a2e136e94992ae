// File names the way users have them, through the whole host with real git: a name in Latin-1
// bytes (not UTF-8), and names with a line break, a tab or a quote. Each is listed in the escaped
// form, and that same text, sent back as an argument, reaches the same file: diff, stage, unstage,
// commit, history, ignore.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "host_test_support.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace ibis {
namespace {

using nlohmann::json;
using testing::Host;

struct Name {
  const char* what;
  std::string bytes;
  std::string listed;  // what the page gets
};

const Name kNames[] = {
    {"Latin-1 bytes", "caf\xE9 cr\xE8me.txt", std::string("caf\0E9 cr\0E8me.txt", 18)},
    {"line break", "two\nlines.txt", "two\nlines.txt"},
    {"tab", "a\ttab.txt", "a\ttab.txt"},
    {"quote", "say \"hi\".txt", "say \"hi\".txt"},
    {"UTF-8", "zo\xC3\xAB.txt", "zo\xC3\xAB.txt"},
};

// The entry for `listed` in one of the status lists, or null.
json entry(const json& status, const char* list, const std::string& listed) {
  for (const auto& e : status.at(list))
    if (e.at("path") == listed) return e;
  return nullptr;
}

// Its change code there, or "" when it is not listed there.
std::string code(const json& status, const char* list, const std::string& listed) {
  const json e = entry(status, list, listed);
  return e.is_null() ? std::string() : e.at("code").get<std::string>();
}

class Paths : public ::testing::TestWithParam<Name> {
 protected:
  testing::Repo repo;
  Host host;

  json call(const std::string& name, json args) {
    args["repo"] = repo.root();
    auto r = host.call(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r ? "" : r.error());
    return r ? *r : json();
  }
  json git(std::vector<std::string> args) {
    return call("git_action", {{"args", std::move(args)}, {"stdin", nullptr}, {"progress", {{"__channel__", 1}}}});
  }
};

TEST_P(Paths, ListedNameReachesTheSameFile) {
  const Name& n = GetParam();
  repo.commit("base", {{"base.txt", "base\n"}});
  repo.write(n.bytes, "first line\n");

  // Listed as untracked, in the escaped form; its diff shows the content.
  json status = call("status", json::object());
  ASSERT_FALSE(entry(status, "unstaged", n.listed).is_null()) << n.what << " " << status.dump();
  EXPECT_EQ(text::escape_bytes(n.bytes), n.listed);
  const auto untracked = call("file_diff", {{"path", n.listed}, {"staged", false}, {"untracked", true}});
  EXPECT_NE(untracked.get<std::string>().find("+first line"), std::string::npos) << n.what << untracked;

  // Stage, unstage, stage again.
  git({"add", "--", n.listed});
  status = call("status", json::object());
  ASSERT_EQ(code(status, "staged", n.listed), "A") << n.what << " " << status.dump();
  const auto staged = call("file_diff", {{"path", n.listed}, {"staged", true}, {"untracked", false}});
  EXPECT_NE(staged.get<std::string>().find("+first line"), std::string::npos) << n.what;
  git({"restore", "--staged", "--", n.listed});
  status = call("status", json::object());
  EXPECT_TRUE(entry(status, "staged", n.listed).is_null()) << n.what;
  EXPECT_EQ(code(status, "unstaged", n.listed), "?") << n.what;

  // Commit; the commit lists it, a change to it has a diff, and its history has the commit.
  git({"add", "--", n.listed});
  git({"commit", "-m", "add the file"});
  const auto shown = call("commit_show", {{"hash", "HEAD"}});
  ASSERT_EQ(shown.at("files").size(), 1u) << shown.dump();
  EXPECT_EQ(shown.at("files")[0].at("path"), n.listed);
  EXPECT_NE(call("commit_file_diff", {{"hash", "HEAD"}, {"parent", nullptr}, {"path", n.listed}, {"oldPath", nullptr}})
                .get<std::string>()
                .find("+first line"),
            std::string::npos)
      << n.what;
  repo.write(n.bytes, "first line\nsecond line\n");
  status = call("status", json::object());
  EXPECT_EQ(code(status, "unstaged", n.listed), "M") << n.what << " " << status.dump();
  const auto changed = call("file_diff", {{"path", n.listed}, {"staged", false}, {"untracked", false}});
  EXPECT_NE(changed.get<std::string>().find("+second line"), std::string::npos) << n.what;
  const auto history = call("file_log", {{"path", n.listed}});
  ASSERT_EQ(history.size(), 1u) << history.dump();
  EXPECT_EQ(history[0].at("path"), n.listed);
  EXPECT_EQ(history[0].at("subject"), "add the file");
}

TEST_P(Paths, IgnoringTheListedNameWritesItsBytes) {
  const Name& n = GetParam();
  repo.commit("base", {{"base.txt", "base\n"}});
  repo.write(n.bytes, "x\n");
  const json args = {{"repo", repo.root()}, {"patterns", {n.listed}}, {"paths", {n.listed}}};
  auto ignored = host.call("ignore_paths", args);
  if (n.bytes.find('\n') != std::string::npos) {
    // A line of .gitignore cannot hold a line break: refused, and nothing written.
    ASSERT_FALSE(ignored.ok());
    EXPECT_EQ(ignored.error(), "An ignore pattern cannot contain a line break");
    EXPECT_FALSE(std::filesystem::exists(repo.path() / ".gitignore"));
    return;
  }
  ASSERT_TRUE(ignored.ok()) << n.what << ": " << ignored.error();
  EXPECT_EQ(*ignored, json::array({n.listed})) << n.what;
  EXPECT_EQ(testing::read_file(repo.path() / ".gitignore"), n.bytes + "\n");
  const auto status = call("status", json::object());
  EXPECT_TRUE(entry(status, "unstaged", n.listed).is_null()) << n.what << " " << status.dump();
}

INSTANTIATE_TEST_SUITE_P(Names, Paths, ::testing::ValuesIn(kNames), [](const auto& test) {
  std::string name = test.param.what;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// A repository whose own folder name is not UTF-8 opens and answers like any other.
TEST(PathsRepository, FolderNameThatIsNotUtf8) {
  testing::TempDir dir;
  testing::Repo repo(dir / "r\xE9po");
  repo.commit("one", {{"a.txt", "a\n"}});
  Host host;
  auto root = host.call("repo_root", {{"path", text::escape_bytes(repo.root())}});
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_EQ(root->get<std::string>(), text::escape_bytes(repo.root()));
  auto listed = host.call("repos_in", {{"path", text::escape_bytes(dir.path().string())}});
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(*listed, json::array({text::escape_bytes(repo.root())}));
  auto log = host.call("log", {{"repo", root->get<std::string>()}, {"limit", 10}, {"skip", 0}});
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log->size(), 1u);
}

// The escaped form is the only meaning of a NUL in an argument: any other NUL is refused before
// anything runs (a NUL would cut the argument short at the system call).
TEST(PathsRepository, ANulThatIsNotAnEscapedByteIsRefused) {
  Host host;
  for (const std::string& bad : {std::string("a\0", 2), std::string("a\0G1", 4), std::string("\0" "4", 2)}) {
    auto r = host.call("status", {{"repo", bad}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("Invalid argument `repo` for command `status`"), std::string::npos) << r.error();
    auto listed = host.call("git_action", {{"repo", "/"}, {"args", {"status", bad}}, {"stdin", nullptr},
                                           {"progress", {{"__channel__", 1}}}});
    ASSERT_FALSE(listed.ok());
    EXPECT_NE(listed.error().find("`args`"), std::string::npos) << listed.error();
  }
}

// Content that is not UTF-8 in a file named in Latin-1: the diff comes in the escaped form, and the
// same text sent back as escaped standard input stages exactly those bytes.
TEST(PathsRepository, DiffBytesComeBackAsAPatch) {
  testing::Repo repo;
  repo.commit("one", {{"caf\xE9.txt", "caf\xE9\n"}});
  repo.write("caf\xE9.txt", "caf\xE9\ncr\xE8me\n");
  Host host;
  auto diff = host.call("file_diff", {{"repo", repo.root()}, {"path", std::string("caf\0E9.txt", 10)}, {"staged", false}, {"untracked", false}});
  ASSERT_TRUE(diff.ok()) << diff.error();
  const std::string text = diff->get<std::string>();
  EXPECT_EQ(text::unescape_bytes(text), repo.git({"-c", "core.quotepath=false", "diff", "--", "caf\xE9.txt"}));
  EXPECT_NE(text.find(std::string("+cr\0E8me\n", 9)), std::string::npos) << text;

  const json progress = {{"__channel__", 1}};
  auto both = host.call("git_action", {{"repo", repo.root()}, {"args", {"apply", "--cached", "-"}}, {"stdin", text}, {"stdinBytes", text}, {"progress", progress}});
  ASSERT_FALSE(both.ok());
  auto applied = host.call("git_action", {{"repo", repo.root()}, {"args", {"apply", "--cached", "-"}}, {"stdinBytes", text}, {"progress", progress}});
  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ(repo.git({"show", ":caf\xE9.txt"}), "caf\xE9\ncr\xE8me\n");
}

}  // namespace
}  // namespace ibis
