#include "git/commit_graph.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

TEST(CommitGraphParse, FilesFromOneLinePerPath) {
  const std::filesystem::path repo = "/w/r";
  const auto f = parse_graph_files(repo,
                                   ".git/objects/info/commit-graph\n"
                                   ".git/objects/info/commit-graphs/commit-graph-chain\n"
                                   "/w/main/.git/worktrees/r/index.lock\n"
                                   ".git/objects/maintenance.lock\n"
                                   "/w/main/.git\n");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->graph, "/w/r/.git/objects/info/commit-graph");
  EXPECT_EQ(f->chain, "/w/r/.git/objects/info/commit-graphs/commit-graph-chain");
  EXPECT_EQ(f->index_lock, "/w/main/.git/worktrees/r/index.lock");
  EXPECT_EQ(f->maintenance_lock, "/w/r/.git/objects/maintenance.lock");
  EXPECT_EQ(f->common_dir, "/w/main/.git");
  EXPECT_FALSE(parse_graph_files(repo, ".git/objects/info/commit-graph\n"));
}

std::string answer(const Result<std::string>& r) { return r ? *r : "failed: " + r.error(); }

// With a threshold of 3 commits: too short, then busy while git holds a lock, then written once.
TEST(CommitGraphCommand, WritesOnceForALongEnoughHistoryAndNeverUnderALock) {
  testing::Repo repo;
  repo.commit("one", {{"a.txt", "1\n"}});
  repo.commit("two", {{"a.txt", "2\n"}});
  EXPECT_EQ(answer(commit_graph(repo.path(), 3)), "\"small\"");
  repo.commit("three", {{"a.txt", "3\n"}});

  for (const char* lock : {".git/index.lock", ".git/objects/maintenance.lock"}) {
    std::ofstream(repo.path() / lock).put('\n');
    EXPECT_EQ(answer(commit_graph(repo.path(), 3)), "\"busy\"") << lock;
    std::filesystem::remove(repo.path() / lock);
  }
  const auto graph = repo.path() / ".git/objects/info/commit-graph";
  EXPECT_FALSE(std::filesystem::exists(graph));

  EXPECT_EQ(answer(commit_graph(repo.path(), 3)), "\"written\"");
  EXPECT_TRUE(std::filesystem::exists(graph));
  // git reads it: the commit-graph verification walks the same commits.
  EXPECT_EQ(testing::git_status(repo.path(), {"commit-graph", "verify"}), 0);
  EXPECT_EQ(answer(commit_graph(repo.path(), 3)), "\"present\"");
}

TEST(CommitGraphCommand, SplitChainCountsAsPresent) {
  testing::Repo repo;
  for (int i = 0; i < 3; ++i) repo.commit("c" + std::to_string(i), {{"a.txt", std::to_string(i)}});
  repo.git({"commit-graph", "write", "--reachable", "--split"});
  EXPECT_EQ(answer(commit_graph(repo.path(), 3)), "\"present\"");
}

TEST(CommitGraphCommand, NotARepositoryFailsWithGitsMessage) {
  testing::TempDir dir;
  const auto r = commit_graph(dir.path(), 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("fatal: not a git repository", 0), 0u) << r.error();
}

}  // namespace
}  // namespace ibis::git
