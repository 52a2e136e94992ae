#include "git/overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/fake_git.h"
#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using namespace std::string_literals;
using nlohmann::json;

TEST(OverviewParse, TrackingTexts) {
  const struct {
    const char* text;
    std::uint32_t ahead, behind;
  } cases[] = {
      {"", 0, 0},
      {"ahead 3", 3, 0},
      {"behind 2", 0, 2},
      {"ahead 1, behind 4", 1, 4},
      {"behind 4, ahead 1", 1, 4},
      {"gone", 0, 0},
      {"ahead +5", 5, 0},
      {"+5", 0, 0},
      {"ahead ", 0, 0},
      {"ahead x, behind 2", 0, 2},
      {"ahead -1", 0, 0},
      {"ahead 4294967296", 0, 0},
      {"ahead 1,behind 4", 0, 0},  // only ", " separates pieces
      {"[ahead 1]", 0, 0},
      {"Ahead 1", 0, 0},
  };
  for (const auto& c : cases) {
    const auto t = parse_tracking(c.text);
    EXPECT_EQ(t.ahead, c.ahead) << c.text;
    EXPECT_EQ(t.behind, c.behind) << c.text;
  }
}

std::string render(const Branch& b) {
  return std::string(b.name) + " up=" + std::string(b.upstream) + " +" + std::to_string(b.ahead) + " -" +
         std::to_string(b.behind) + " " + std::string(b.hash) + (b.current ? " current" : "") +
         (b.elsewhere ? " elsewhere" : "");
}

TEST(OverviewParse, BranchLines) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> expected;
  } cases[] = {
      {"empty", "", {}},
      {"current with its own worktree path", "*\x1fmain\x1forigin/main\x1f" "ahead 1, behind 4\x1fh1\x1f/r\n",
       {"main up=origin/main +1 -4 h1 current"}},
      {"checked out elsewhere", " \x1fside\x1f\x1f\x1fh2\x1f/other tree\n", {"side up= +0 -0 h2 elsewhere"}},
      {"not checked out", " \x1f" "feature\x1f" "origin/feature\x1fgone\x1fh3\x1f\n",
       {"feature up=origin/feature +0 -0 h3"}},
      {"only an exact star is current", "**\x1fx\x1f\x1f\x1fh\x1f\n", {"x up= +0 -0 h"}},
      {"five fields skipped", "*\x1fmain\x1f\x1f\x1fh\n", {}},
      {"seven fields skipped", "*\x1fmain\x1f\x1f\x1fh\x1f\x1fx\n", {}},
      {"CRLF and no final LF",
       " \x1f" "a\x1f\x1f\x1fha\x1f\r\n \x1f" "b\x1f\x1f" "behind 2\x1fhb\x1f",
       {"a up= +0 -0 ha", "b up= +0 -2 hb"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& b : parse_branches(c.bytes)) got.push_back(render(b));
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(OverviewParse, RemoteBranchesDropSymbolicHead) {
  const auto got = parse_remote_branches("origin/HEAD\norigin\norigin/main\nup/feature/x\nup/HEAD\n\nup/head\n");
  EXPECT_EQ(got, (std::vector<std::string_view>{"origin/main", "up/feature/x", "up/head"}));
}

TEST(OverviewParse, StashLines) {
  const auto got = parse_stashes(
      "stash@{0}\x1fh0\x1fOn main: two words\n"
      "stash@{1}\x1fh1\n"
      "stash@{2}\x1fh2\x1fWIP on x: a\x1f b\n"
      "stash@{3}\x1fh3\x1f\r\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "stash@{0}");
  EXPECT_EQ(got[0].hash, "h0");
  EXPECT_EQ(got[0].message, "On main: two words");
  EXPECT_EQ(got[1].name, "stash@{3}");
  EXPECT_EQ(got[1].message, "");
}

TEST(OverviewParse, WritesMembersInOrder) {
  Overview o;
  o.head = "main";
  o.branches = {Branch{"main", "origin/main", 1, 2, "h", true, false}};
  o.remote_branches = {"origin/main"};
  o.tags = {"v2", "v1"};
  o.stashes = {Stash{"stash@{0}", "s", "On main: x"}};
  o.remotes = {"origin"};
  o.tag_notes = {TagNote{"v2", "Ada", "<ada@example.com>", 1700000000, "Release\n\nNotes"}};
  o.remote_urls = {RemoteUrl{"origin", "https://h/r.git", "fetch"}};
  EXPECT_EQ(overview_json(o),
            R"({"head":"main","head_hash":null,"branches":[{"name":"main","upstream":"origin/main","ahead":1,)"
            R"("behind":2,"hash":"h","current":true,"elsewhere":false}],"remote_branches":["origin/main"],)"
            R"("tags":["v2","v1"],"stashes":[{"name":"stash@{0}","hash":"s","message":"On main: x"}],)"
            R"("remotes":["origin"],"tag_notes":[{"name":"v2","tagger":"Ada","email":"<ada@example.com>",)"
            R"("time":1700000000,"message":"Release\n\nNotes"}],)"
            R"("remote_urls":[{"remote":"origin","url":"https://h/r.git","kind":"fetch"}]})");
}

std::string render(const TagNote& t) {
  return std::string(t.name) + "|" + std::string(t.tagger) + "|" + std::string(t.email) + "|" + std::to_string(t.time) +
         "|" + std::string(t.message);
}

TEST(OverviewParse, TagRecords) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
    std::vector<std::string> notes;
  } cases[] = {
      {"empty", "", {}, {}},
      {"lightweight tags carry no note", "v1\x1f" "commit\x1f\x1f\x1f\x1f" "first\n\0\nv0\x1f" "commit\x1f\x1f\x1f\x1f" "x\n\0\n"s,
       {"v1", "v0"}, {}},
      {"an annotated tag keeps its message's inner lines and separators",
       "v2\x1ftag\x1f" "Ada\x1f<ada@example.com>\x1f" "1700000000\x1fRelease\n\nwith \x1f inside\n\0\nv1\x1f" "commit\x1f\x1f\x1f\x1f" "c\n\0\n"s,
       {"v2", "v1"}, {"v2|Ada|<ada@example.com>|1700000000|Release\n\nwith \x1f inside"}},
      {"a short record is skipped", "bad\x1ftag\n\0\nv3\x1ftag\x1f" "B\x1f<b@x>\x1fnot a date\x1fm\n\0\n"s, {"v3"},
       {"v3|B|<b@x>|0|m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = parse_tags(c.bytes);
    EXPECT_EQ(std::vector<std::string>(got.names.begin(), got.names.end()), c.names);
    std::vector<std::string> notes;
    for (const auto& n : got.notes) notes.push_back(render(n));
    EXPECT_EQ(notes, c.notes);
  }
}

TEST(OverviewParse, RemoteUrlLinesWithoutPasswords) {
  const std::string bytes =
      "origin\thttps://ada:s3cret@example.com/r.git (fetch)\n"
      "origin\tgit@example.com:r.git (push)\n"
      "odd\tno kind\n"
      "-x\t/srv/a b (x).git (fetch)\n";
  std::vector<std::string> got;
  for (const auto& r : parse_remote_urls(bytes)) got.push_back(std::string(r.remote) + " " + std::string(r.kind) + " " + r.url);
  EXPECT_EQ(got, (std::vector<std::string>{"origin fetch https://ada@example.com/r.git",
                                           "origin push git@example.com:r.git",
                                           "-x fetch /srv/a b (x).git"}));
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://ada:tok@host/p", "https://ada@host/p"},
      {"https://tok:x-oauth@host", "https://tok@host"},
      {"https://ada@host/p", "https://ada@host/p"},
      {"https://host/p:a@b", "https://host/p:a@b"},
      {"ssh://git@host:22/p", "ssh://git@host:22/p"},
      {"/local/path", "/local/path"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_password(c.url), c.shown) << c.url;
}

// --- against real git ---

json call(const std::filesystem::path& repo) {
  auto r = overview(repo);
  if (!r) ADD_FAILURE() << r.error();
  return r ? json::parse(*r) : json();
}

TEST(OverviewCommand, FreshRepositoryRunsTheEightCommands) {
  testing::Repo repo;
  testing::FakeGit git(testing::kRunRealGit);
  auto r = overview(repo.path());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r,
            R"({"head":"main","head_hash":null,"branches":[],"remote_branches":[],"tags":[],"stashes":[],)"
            R"("remotes":[],"tag_notes":[],"remote_urls":[]})");
  // The eight run at the same time, so they may be recorded in any order.
  auto calls = git.calls();
  std::sort(calls.begin(), calls.end());
  auto expected = std::vector<std::vector<std::string>>{
                {"rev-parse", "--verify", "-q", "HEAD"},
                {"symbolic-ref", "--short", "-q", "HEAD"},
                {"for-each-ref", "refs/heads",
                 "--format=%(HEAD)%1f%(refname:short)%1f%(upstream:short)%1f%(upstream:track,nobracket)%1f%("
                 "objectname)%1f%(worktreepath)"},
                {"for-each-ref", "refs/remotes", "--format=%(refname:short)"},
                {"for-each-ref", "refs/tags", "--sort=-creatordate",
                 "--format=%(refname:short)%1f%(objecttype)%1f%(taggername)%1f%(taggeremail)%1f%(taggerdate:unix)%1f%("
                 "contents)%00"},
                {"stash", "list", "--format=%gd%x1f%H%x1f%s"},
                {"remote"},
                {"remote", "-v"},
            };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calls, expected);
}

TEST(OverviewCommand, BranchesRemotesTagsStashesAndWorktrees) {
  testing::Repo up;
  const auto u1 = up.commit("one", {{"a.txt", "1\n"}});
  up.git({"branch", "feature"});
  up.git({"branch", "topic"});

  testing::TempDir dir;
  const auto clone_path = dir / "clone";
  testing::git(dir.path(), {"clone", "-q", up.root(), clone_path.string()});
  testing::git(clone_path, {"checkout", "-q", "-b", "feature", "origin/feature"});
  testing::git(clone_path, {"checkout", "-q", "main"});
  // The remote deletes feature (pruned at the fetch below): its upstream is gone but still named.
  up.git({"branch", "-D", "feature"});

  // main: one commit ahead, two behind.
  testing::write_file(clone_path / "b.txt", "local\n");
  testing::git(clone_path, {"add", "b.txt"});
  testing::git(clone_path, {"commit", "-q", "-m", "local"});
  const auto local = testing::git(clone_path, {"rev-parse", "HEAD"}).substr(0, 40);
  up.commit("two", {{"a.txt", "2\n"}});
  up.commit("three", {{"a.txt", "3\n"}});
  testing::git(clone_path, {"fetch", "-q", "--prune"});

  testing::git(clone_path, {"tag", "old", u1});
  testing::git(clone_path, {"tag", "-a", "-m", "New release\n\nNotes", "new", local});
  testing::git(clone_path, {"worktree", "add", "-q", (dir / "wt").string(), "-b", "side"});
  testing::write_file(clone_path / "a.txt", "stash me\n");
  testing::git(clone_path, {"stash", "push", "-q", "-m", "first"});
  testing::write_file(clone_path / "a.txt", "stash me too\n");
  testing::git(clone_path, {"stash", "push", "-q", "-m", "second"});
  const auto stash0 = testing::git(clone_path, {"rev-parse", "stash@{0}"}).substr(0, 40);
  testing::git(clone_path, {"remote", "add", "backup", up.root()});

  const auto o = call(clone_path);
  EXPECT_EQ(o["head"], "main");
  EXPECT_EQ(o["head_hash"], local);
  EXPECT_EQ(o["branches"], json::parse(R"([
    {"name":"feature","upstream":"origin/feature","ahead":0,"behind":0,"hash":")" + u1 + R"(","current":false,"elsewhere":false},
    {"name":"main","upstream":"origin/main","ahead":1,"behind":2,"hash":")" + local + R"(","current":true,"elsewhere":false},
    {"name":"side","upstream":"","ahead":0,"behind":0,"hash":")" + local + R"(","current":false,"elsewhere":true}])"));
  EXPECT_EQ(o["remote_branches"], json::array({"origin/main", "origin/topic"}));
  EXPECT_EQ(o["tags"], json::array({"new", "old"}));
  ASSERT_EQ(o["tag_notes"].size(), 1u);
  EXPECT_EQ(o["tag_notes"][0]["name"], "new");
  EXPECT_EQ(o["tag_notes"][0]["tagger"], "Ada Lovelace");
  EXPECT_EQ(o["tag_notes"][0]["email"], "<ada@example.com>");
  EXPECT_GT(o["tag_notes"][0]["time"].get<std::int64_t>(), 0);
  EXPECT_EQ(o["tag_notes"][0]["message"], "New release\n\nNotes");
  EXPECT_EQ(o["remote_urls"], json::parse(R"([
    {"remote":"backup","url":")" + up.root() + R"(","kind":"fetch"},{"remote":"backup","url":")" + up.root() + R"(","kind":"push"},
    {"remote":"origin","url":")" + up.root() + R"(","kind":"fetch"},{"remote":"origin","url":")" + up.root() + R"(","kind":"push"}])"));
  ASSERT_EQ(o["stashes"].size(), 2u);
  EXPECT_EQ(o["stashes"][0], json({{"name", "stash@{0}"}, {"hash", stash0}, {"message", "On main: second"}}));
  EXPECT_EQ(o["stashes"][1]["name"], "stash@{1}");
  EXPECT_EQ(o["stashes"][1]["message"], "On main: first");
  EXPECT_EQ(o["remotes"], json::array({"backup", "origin"}));

  // Seen from the other working tree, side is current and main is elsewhere.
  const auto w = call(dir / "wt");
  EXPECT_EQ(w["head"], "side");
  EXPECT_EQ(w["branches"][1]["elsewhere"], true);
  EXPECT_EQ(w["branches"][2]["current"], true);
  EXPECT_EQ(w["branches"][2]["elsewhere"], false);
}

TEST(OverviewCommand, DetachedHead) {
  testing::Repo repo;
  const auto c1 = repo.commit("one", {{"a.txt", "1\n"}});
  repo.commit("two", {{"a.txt", "2\n"}});
  repo.git({"checkout", "-q", "--detach", c1});
  const auto o = call(repo.path());
  EXPECT_TRUE(o["head"].is_null());
  EXPECT_EQ(o["head_hash"], c1);
  ASSERT_EQ(o["branches"].size(), 1u);
  EXPECT_EQ(o["branches"][0]["current"], false);
  EXPECT_EQ(o["branches"][0]["elsewhere"], false);
}

TEST(OverviewCommand, NotARepositoryFailsWithTheFirstListingsMessage) {
  // All eight run at once, so each fails; the branch listing's text is the one reported.
  testing::TempDir dir;
  auto r = overview(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("fatal: not a git repository", 0), 0u) << r.error();
}

}  // namespace
}  // namespace ibis::git
