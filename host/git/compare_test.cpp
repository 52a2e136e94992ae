#include "git/compare.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using testing::Repo;

std::string render(const Comparison& c) {
  std::string out;
  for (const auto& f : c.files) {
    out += f.code + " " + f.path;
    if (f.old_path) out += "<-" + *f.old_path;
    out += "\n";
  }
  return out;
}

// Two branches apart: a file renamed and edited on one, another file changed on the other.
struct TwoBranches {
  Repo repo;
  std::string base, topic, main;
  TwoBranches() {
    const std::string body = "one\ntwo\nthree\nfour\nfive\nsix\n";
    base = repo.commit("base", {{"notes.txt", body}, {"keep.txt", "keep\n"}});
    repo.git({"switch", "-q", "-c", "topic"});
    repo.git({"mv", "notes.txt", "guide.txt"});
    topic = repo.commit("move the notes", {{"guide.txt", "one\ntwo\nTHREE\nfour\nfive\nsix\n"}});
    repo.git({"switch", "-q", "main"});
    main = repo.commit("keep more", {{"keep.txt", "keep\nmore\n"}});
  }
};

TEST(CompareFiles, TwoBranchesWithARename) {
  TwoBranches t;
  auto c = compare_files(t.repo.path(), "main", std::string("topic"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->from, t.main);
  EXPECT_EQ(c->to, t.topic);
  EXPECT_EQ(render(*c), "R guide.txt<-notes.txt\nM keep.txt\n");

  auto diff = compare_file_diff(t.repo.path(), c->from, c->to, "guide.txt", std::string("notes.txt"));
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_NE(diff->find("rename from notes.txt\nrename to guide.txt\n"), std::string::npos) << *diff;
  EXPECT_NE(diff->find("-three\n+THREE\n"), std::string::npos) << *diff;
  EXPECT_EQ(diff->find("keep.txt"), std::string::npos) << *diff;

  // The other way round, the same files the other way.
  auto back = compare_files(t.repo.path(), "topic", std::string("main"));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(render(*back), "M keep.txt\nR notes.txt<-guide.txt\n");
  auto reverse = compare_file_diff(t.repo.path(), "topic", std::string("main"), "keep.txt", std::nullopt);
  ASSERT_TRUE(reverse) << reverse.error();
  EXPECT_NE(reverse->find("+more\n"), std::string::npos) << *reverse;

  const auto json = nlohmann::json::parse(comparison_json(*c));
  EXPECT_EQ(json.at("from"), t.main);
  EXPECT_EQ(json.at("to"), t.topic);
  EXPECT_EQ(json.at("files").at(0), (nlohmann::json{{"path", "guide.txt"}, {"old_path", "notes.txt"}, {"code", "R"}}));
}

TEST(CompareFiles, WithTheWorkingTree) {
  TwoBranches t;
  t.repo.write("keep.txt", "changed here\n");
  t.repo.write("new.txt", "not tracked\n");
  auto c = compare_files(t.repo.path(), t.base, std::nullopt);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->from, t.base);
  EXPECT_FALSE(c->to);
  // Tracked files only, as git diff lists them; the edit not yet staged counts.
  EXPECT_EQ(render(*c), "M keep.txt\n");
  EXPECT_EQ(nlohmann::json::parse(comparison_json(*c)).at("to"), nullptr);

  auto diff = compare_file_diff(t.repo.path(), t.base, std::nullopt, "keep.txt", std::nullopt);
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_NE(diff->find("-keep\n+changed here\n"), std::string::npos) << *diff;

  // Swapped: from the working tree to the commit.
  auto back = compare_files(t.repo.path(), std::nullopt, t.base);
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(back->from);
  EXPECT_EQ(back->to, t.base);
  EXPECT_EQ(render(*back), "M keep.txt\n");
  auto reverse = compare_file_diff(t.repo.path(), std::nullopt, t.base, "keep.txt", std::nullopt);
  ASSERT_TRUE(reverse) << reverse.error();
  EXPECT_NE(reverse->find("-changed here\n+keep\n"), std::string::npos) << *reverse;
  EXPECT_FALSE(std::filesystem::exists(t.repo.path() / ".git/index.lock"));
}

TEST(CompareFiles, SameCommitHasNoFiles) {
  TwoBranches t;
  auto c = compare_files(t.repo.path(), "main", std::string(t.main));
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->files.empty());
}

// A revision that git would read as an option never reaches it, and one that names nothing says so.
TEST(CompareFiles, RevisionsRefusedOrUnknown) {
  TwoBranches t;
  const auto target = t.repo.path() / "written.txt";
  const std::string option = "--output=" + target.string();
  const struct {
    const char* what;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::string error;
  } cases[] = {
      {"option as from", option, std::string("main"), "Invalid revision: " + option},
      {"option as to", "main", option, "Invalid revision: " + option},
      {"option against the working tree", "-p", std::nullopt, "Invalid revision: -p"},
      {"empty", "", std::string("main"), "Invalid revision: "},
      {"two working trees", std::nullopt, std::nullopt, "Nothing to compare"},
      {"unknown", "main", std::string("no-such-branch"), "Unknown revision: no-such-branch"},
      {"not a commit", "main^{tree}", std::string("main"), "Not a commit: main^{tree}"},
  };
  for (const auto& c : cases) {
    auto listed = compare_files(t.repo.path(), c.from, c.to);
    ASSERT_FALSE(listed) << c.what;
    EXPECT_EQ(listed.error(), c.error) << c.what;
    if (c.error.starts_with("Invalid") || c.error.starts_with("Nothing")) {
      auto diff = compare_file_diff(t.repo.path(), c.from, c.to, "keep.txt", std::nullopt);
      ASSERT_FALSE(diff) << c.what;
      EXPECT_EQ(diff.error(), c.error) << c.what;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace ibis::git
