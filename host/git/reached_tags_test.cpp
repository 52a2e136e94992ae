#include <algorithm>
#include "git/reached_tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "git/commit_graph.h"
#include "git/log.h"
#include "git/runner.h"
#include "testing/fake_git.h"
#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

const std::string kA(40, 'a');
const std::string kB(40, 'b');
const std::string kC(40, 'c');
const std::string kD(40, 'd');

TEST(ReachedTagsParse, RefListingsInBothFormats) {
  const auto refs = parse_refs(kA + "\x1frefs/heads/main\n" +
                               kB + "\x1frefs/tags/light\x1f" + "commit\x1f\x1f\n" +
                               kC + "\x1frefs/tags/annotated\x1ftag\x1f" + kD + "\x1f" + "commit\n" +
                               kC + "\x1frefs/tags/of-a-tree\x1ftree\x1f\x1f\n" +
                               kD + "\x1frefs/tags/of-a-tag\x1ftag\x1f" + kC + "\x1ftag\n" +
                               "xyz\x1frefs/heads/bad-oid\n" + kA + "\x1fHEAD\n" + kA + "\x1frefs/x\x1f" + "commit\n");
  const std::vector<RefValue> expected = {
      {"refs/heads/main", kA, ""},     {"refs/tags/light", kB, kB},    {"refs/tags/annotated", kC, kD},
      {"refs/tags/of-a-tree", kC, ""}, {"refs/tags/of-a-tag", kD, ""},
  };
  EXPECT_EQ(refs, expected);
}

TEST(ReachedTagsParse, CacheTextRoundTripsOnlyForItsOwnRepository) {
  ReachedTags r{"0123abcd", {{"refs/heads/main", kA, ""}, {"refs/remotes/origin/main", kB, ""}},
                {{"refs/tags/-dash", kC, ""}}};
  const auto text = reached_tags_text(r, "/w/repo/.git");
  const auto back = parse_reached_tags(text, "/w/repo/.git");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->refs_digest, r.refs_digest);
  EXPECT_EQ(back->tips, r.tips);
  EXPECT_EQ(back->tags, r.tags);
  EXPECT_FALSE(parse_reached_tags(text, "/w/other/.git"));
  const std::string head = "ibis-git reached tags 1\nrepo /r\nrefs x\n";
  for (const std::string& bad : std::vector<std::string>{"tag " + kA + " refs/heads/main\n", "tip " + kA + " refs/tags/v1\n",
                                "tag zz refs/tags/v1\n", "tag " + kA + " refs/tags/a b\n", "tag " + kA + " refs/tags/*\n",
                                "other " + kA + " refs/tags/v1\n"}) {
    EXPECT_FALSE(parse_reached_tags(head + bad, "/r")) << bad;
  }
  EXPECT_TRUE(parse_reached_tags(head, "/r"));
  EXPECT_FALSE(parse_reached_tags("ibis-git reached tags 2\nrepo /r\nrefs x\n", "/r"));
}

TEST(ReachedTagsParse, WalkKeepsTagsLeadingToReachedCommits) {
  const std::string listing = kA + "\x1frefs/heads/main\x1f" + "commit\x1f\x1f\n" +
                              kB + "\x1frefs/remotes/origin/main\x1f" + "commit\x1f\x1f\n" +
                              kA + "\x1frefs/tags/on-main\x1f" + "commit\x1f\x1f\n" +
                              kC + "\x1frefs/tags/annotated\x1ftag\x1f" + kB + "\x1f" + "commit\n" +
                              kD + "\x1frefs/tags/lost\x1f" + "commit\x1f\x1f\n" +
                              kD + "\x1frefs/tags/tree\x1ftree\x1f\x1f\n";
  const auto r = reached_tags_from(listing, kD + "\n", "digest");
  ASSERT_TRUE(r);
  const std::vector<RefValue> tips = {{"refs/heads/main", kA, ""}, {"refs/remotes/origin/main", kB, ""}};
  const std::vector<RefValue> tags = {{"refs/tags/on-main", kA, ""}, {"refs/tags/annotated", kC, ""}};
  EXPECT_EQ(r->tips, tips);
  EXPECT_EQ(r->tags, tags);
  EXPECT_EQ(r->refs_digest, "digest");
}

TEST(ReachedTagsCheck, HoldsWhileTipsExistAndTagsStay) {
  const ReachedTags kept{"d", {{"refs/heads/main", kA, ""}, {"refs/heads/topic", kB, ""}},
                         {{"refs/tags/v1", kC, ""}, {"refs/tags/v2", kD, ""}}};
  const std::vector<RefValue> same = {{"refs/heads/main", kA, ""}, {"refs/heads/topic", kB, ""},
                                      {"refs/tags/v1", kC, ""}, {"refs/tags/v2", kD, ""}};
  auto c = check_reached_tags(kept, same);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->moved_from.empty());
  EXPECT_EQ(c->excluded, (std::vector<std::string>{"refs/tags/v1", "refs/tags/v2"}));
  EXPECT_TRUE(c->every_tag);
  EXPECT_EQ(tag_exclusions(*c), std::vector<std::string>{"--exclude=refs/tags/*"});

  // A moved branch is checked against where it is now; a new branch or tag changes nothing kept.
  auto moved = same;
  moved[1].oid = kC;
  moved.push_back({"refs/heads/new", kD, ""});
  moved.push_back({"refs/tags/new", kD, ""});
  c = check_reached_tags(kept, moved);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->moved_from, std::vector<std::string>{kB});
  EXPECT_EQ(c->moved_to, std::vector<std::string>{kC});
  EXPECT_FALSE(c->every_tag);
  EXPECT_EQ(tag_exclusions(*c), (std::vector<std::string>{"--exclude=refs/tags/v1", "--exclude=refs/tags/v2"}));

  // A moved tag is no longer left out.
  auto retagged = same;
  retagged[3].oid = kA;
  c = check_reached_tags(kept, retagged);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->excluded, std::vector<std::string>{"refs/tags/v1"});
  EXPECT_FALSE(c->every_tag);

  // A deleted branch may have been the only way to a kept tag.
  EXPECT_FALSE(check_reached_tags(kept, {same[0], same[2], same[3]}));
}

TEST(ReachedTagsCheck, TooManyNamesForOneCommandLineExcludeNone) {
  TagCheck c;
  for (std::size_t i = 0, bytes = 0; bytes <= kExcludeBudget; ++i) {
    c.excluded.push_back("refs/tags/release-" + std::to_string(i));
    bytes += c.excluded.back().size();
  }
  EXPECT_TRUE(tag_exclusions(c).empty());
  c.every_tag = true;
  EXPECT_EQ(tag_exclusions(c).size(), 1u);
}

// Real git: a page with the kept answer must equal the page without it, in every state the refs
// can reach after the walk.
class ReachedTagsRepo : public ::testing::Test {
 protected:
  std::string page() const {
    auto r = log(repo.path(), 100, 0);
    return r ? *r : "failed: " + r.error();
  }
  // The page as git gives it with every ref as a start point.
  std::string plain_page() const {
    auto out = run_git(repo.path(), {"-c", "log.showSignature=false", "log", "--exclude=refs/stash", "--all",
                                     "--date-order", "-n100", "--skip=0", std::string(kLogFormat)});
    return out ? log_json(*out) : "failed: " + out.error();
  }
  // A tag on a new commit that no branch reaches; its commit must show.
  void tag_unreached(const std::string& name, const std::string& base) {
    repo.git({"checkout", "-q", "-b", "tmp", base});
    must_show.push_back(repo.commit(name, {{name + ".txt", "1\n"}}));
    repo.git({"tag", name});
    repo.git({"checkout", "-q", "main"});
    repo.git({"branch", "-D", "tmp"});
  }
  std::vector<std::string> exclusions() const { return reached_tag_exclusions(repo.path(), repo.path() / ".git"); }
  void walk() const {
    auto state = commit_graph(repo.path(), 1);
    ASSERT_TRUE(state) << state.error();
  }
  void expect_same_page(const char* when) const {
    const auto p = page();
    EXPECT_EQ(p, plain_page()) << when;
    for (const auto& hash : must_show) EXPECT_NE(p.find(hash), std::string::npos) << when << ": " << hash;
  }

  testing::Repo repo;
  std::vector<std::string> must_show;
};

TEST_F(ReachedTagsRepo, PagesWithTheKeptAnswerEqualPagesWithout) {
  repo.commit("one", {{"a.txt", "1\n"}});
  repo.git({"tag", "v1"});
  repo.commit("two", {{"a.txt", "2\n"}});
  repo.git({"tag", "-a", "-m", "release two", "v2"});
  repo.git({"branch", "side"});
  // A tag on a branch that was deleted: only the tag leads to its commits.
  repo.git({"checkout", "-q", "-b", "gone", "v1"});
  must_show.push_back(repo.commit("gone one", {{"g.txt", "1\n"}}));
  must_show.push_back(repo.commit("gone two", {{"g.txt", "2\n"}}));
  repo.git({"tag", "-a", "-m", "on a lost branch", "lost"});
  repo.git({"checkout", "-q", "main"});
  repo.git({"branch", "-D", "gone"});
  repo.commit("three", {{"a.txt", "3\n"}});

  EXPECT_TRUE(exclusions().empty());
  walk();
  EXPECT_EQ(exclusions(), (std::vector<std::string>{"--exclude=refs/tags/v1", "--exclude=refs/tags/v2"}));
  expect_same_page("kept answer");

  // A branch moving forward keeps the answer.
  repo.commit("four", {{"a.txt", "4\n"}});
  repo.git({"checkout", "-q", "side"});
  repo.commit("side one", {{"s.txt", "1\n"}});
  repo.git({"checkout", "-q", "main"});
  EXPECT_EQ(exclusions().size(), 2u);
  expect_same_page("moved forward");

  // A new tag on commits no branch reaches is shown.
  tag_unreached("fresh", "v1");
  EXPECT_EQ(exclusions().size(), 2u);
  expect_same_page("new tag");

  // Walked again without the unreached tags: every tag is left out by one pattern, until a new one comes.
  repo.git({"tag", "-d", "lost", "fresh"});
  must_show.clear();
  walk();
  EXPECT_EQ(exclusions(), std::vector<std::string>{"--exclude=refs/tags/*"});
  expect_same_page("every tag reached");
  tag_unreached("later", "v2");
  EXPECT_EQ(exclusions(), (std::vector<std::string>{"--exclude=refs/tags/v1", "--exclude=refs/tags/v2"}));
  expect_same_page("tag after the walk");

  // A rewound branch, or a deleted one, may have been the only way to a kept tag.
  walk();
  repo.git({"update-ref", "refs/heads/side", "v1"});
  EXPECT_TRUE(exclusions().empty());
  expect_same_page("rewound");
  walk();
  EXPECT_FALSE(exclusions().empty());
  repo.git({"branch", "-D", "side"});
  EXPECT_TRUE(exclusions().empty());
  expect_same_page("deleted");
}

// The answer belongs to the repository's common git folder: a linked worktree uses it too, and
// `log` passes it to git as options before --all.
TEST_F(ReachedTagsRepo, LinkedWorktreeSharesTheAnswer) {
  repo.commit("one", {{"a.txt", "1\n"}});
  repo.git({"tag", "v1"});
  repo.commit("two", {{"a.txt", "2\n"}});
  walk();
  testing::TempDir other;
  const auto wt = other / "wt";
  repo.git({"worktree", "add", "-q", "-b", "wt", wt.string()});
  testing::FakeGit git(testing::kRunRealGit);
  auto p = log(wt, 100, 0);
  ASSERT_TRUE(p) << p.error();
  bool excluded = false;
  for (const auto& call : git.calls()) {
    if (call.size() > 5 && call[2] == "log") {
      const auto at = std::find(call.begin(), call.end(), "--exclude=refs/tags/*");
      excluded = at != call.end() && at + 1 != call.end() && at[1] == "--all";
    }
  }
  EXPECT_TRUE(excluded);
}

}  // namespace
}  // namespace ibis::git
