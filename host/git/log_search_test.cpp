/*
 * Checks log_search against git itself: for a small shared history, each case runs the search and
 * a `git log` with the same options written by hand, and requires the same hashes in the same
 * order plus an expected count. Further tests cover hash prefixes, one-line error texts, an empty
 * repository and a plain folder, how the batcher cuts pieces into batches, and a cancel sent while
 * git still walks a long content search.
 */
#include "git/log_search.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "git/log.h"
#include "git/runner.h"
#include "runner/runner.h"
#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using nlohmann::json;
using Hashes = std::vector<std::string>;

// `count` starts as a failure and holds log_search's answer; `hashes` gathers every batch in
// arrival order.
struct Found {
  Result<std::uint64_t> count = fail("not run");
  Hashes hashes;
  std::size_t batches = 0;
};

Found search(const testing::Repo& repo, const SearchQuery& query) {
  Found found;
  // Each batch must be a non-empty JSON array, since the batcher never sends an empty one.
  found.count = log_search(repo.path(), query, [&](std::string batch) {
    ++found.batches;
    const auto array = json::parse(batch);
    EXPECT_TRUE(array.is_array());
    EXPECT_FALSE(array.empty());
    for (const auto& c : array) found.hashes.push_back(c["hash"]);
  });
  return found;
}

// What git itself lists over the same start points and order as the commit log.
Hashes git_lists(const testing::Repo& repo, std::vector<std::string> limiting, std::vector<std::string> paths = {}) {
  // The stash is excluded, every ref is walked and the order is by date, as in history_walk_args.
  std::vector<std::string> args = {"-c", "core.quotepath=false", "log", "--exclude=refs/stash", "--all", "--date-order"};
  args.insert(args.end(), limiting.begin(), limiting.end());
  args.emplace_back("--format=%H");
  if (!paths.empty()) {
    args.emplace_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
  }
  Hashes out;
  const std::string text = repo.git(args);
  std::size_t start = 0;
  // Each output line is one hash; empty output gives no hashes.
  while (start < text.size()) {
    const auto lf = text.find('\n', start);
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return out;
}

// A small history with the cases that matter: non-ASCII authors and messages, a path with spaces,
// a renamed file, a text added then removed, a side branch.
struct History {
  testing::Repo repo;
  std::string add_parser, fix_parser, unicode, needle_in, needle_out, renamed, side, spaced;
  // Seven commits: six by the fixture's default author and one by another; parser.c is renamed to
  // reader.c, and a side branch starts at the first commit.
  History() {
    add_parser = repo.commit("Add parser", {{"src/parser.c", "int parse(void);\n"}});
    // An empty commit whose author name and message hold non-ASCII UTF-8 text.
    repo.git({"commit", "-q", "--allow-empty", "--author=\xd0\x90\xd0\xbb\xd0\xb8\xd1\x81\xd0\xb0 <alice@example.org>", "-m",
              "Stra\xc3\x9f" "e: \xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80"});
    unicode = repo.head();
    fix_parser = repo.commit("fix: PARSER crash (again)", {{"src/parser.c", "int parse(void);\nint NEEDLE;\n"}});
    // fix_parser adds NEEDLE and needle_out removes it, so a content search finds exactly these
    // two.
    needle_in = fix_parser;
    spaced = repo.commit("docs", {{"dir with space/read me.txt", "hello\n"}});
    repo.git({"mv", "src/parser.c", "src/reader.c"});
    renamed = repo.commit("Rename parser to reader");
    needle_out = repo.commit("drop the needle", {{"src/reader.c", "int parse(void);\n"}});
    // The side branch is reached only through --all, not from main.
    repo.git({"checkout", "-q", "-b", "side", add_parser});
    side = repo.commit("side work on parser", {{"side.txt", "side\n"}});
    repo.git({"checkout", "-q", "main"});
  }
};

History& history() {
  // Built once and shared by every test here, so no test may change it.
  static History h;
  return h;
}

struct Case {
  const char* name;
  SearchQuery query;
  // git_limiting and git_paths give the git_lists arguments that match `query`.
  std::vector<std::string> git_limiting;  // the same search written as git options
  std::vector<std::string> git_paths;
  std::size_t expected;
};

TEST(LogSearch, MatchesWhatGitListsWithTheSameOptions) {
  auto& h = history();
  // For "parser" with case kept, three subjects match: "Add parser", "Rename parser to reader" and
  // "side work on parser"; any case adds "fix: PARSER crash (again)", giving four.
  const Case cases[] = {
      {"fixed text, case kept", {"parser", SearchField::Message}, {"-F", "--grep=parser"}, {}, 3},
      {"fixed text, any case", {"parser", SearchField::Message, false, true}, {"-F", "-i", "--grep=parser"}, {}, 4},
      {"fixed text is not a pattern", {"crash (again)", SearchField::Message}, {"-F", "--grep=crash (again)"}, {}, 1},
      {"regex", {"^(Add|Rename) ", SearchField::Message, true}, {"-E", "--grep=^(Add|Rename) "}, {}, 2},
      {"regex, any case", {"p.rser$", SearchField::Message, true, true}, {"-E", "-i", "--grep=p.rser$"}, {}, 2},
      {"non-ASCII message", {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", SearchField::Message},
       {"-F", "--grep=\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"}, {}, 1},
      {"non-ASCII author", {"\xd0\x90\xd0\xbb\xd0\xb8\xd1\x81\xd0\xb0", SearchField::Author},
       {"-F", "--author=\xd0\x90\xd0\xbb\xd0\xb8\xd1\x81\xd0\xb0"}, {}, 1},
      {"author e-mail", {"ada@example.com", SearchField::Author}, {"-F", "--author=ada@example.com"}, {}, 6},
      {"author, any case", {"ADA", SearchField::Author, false, true}, {"-F", "-i", "--author=ADA"}, {}, 6},
      {"no match", {"nothing like this", SearchField::Message}, {"-F", "--grep=nothing like this"}, {}, 0},
      {"content added then removed", {"NEEDLE", SearchField::Content}, {"-SNEEDLE"}, {}, 2},
      {"content, any case", {"needle", SearchField::Content, false, true}, {"-i", "-Sneedle"}, {}, 2},
      {"content regex", {"int [A-Z]+;", SearchField::Content, true}, {"-Gint [A-Z]+;"}, {}, 2},
      {"path with spaces", {"dir with space/read me.txt", SearchField::Path}, {"--follow"}, {"dir with space/read me.txt"}, 1},
      {"folder", {"src", SearchField::Path}, {}, {"src"}, 4},
      {"renamed file", {"src/reader.c", SearchField::Path}, {"--follow"}, {"src/reader.c"}, 4},
      {"limit", {"a", SearchField::Message, false, true, 3}, {"-F", "-i", "--grep=a", "-n3"}, {}, 3},
  };
  for (const auto& c : cases) {
    // Each failure is labelled with the case name.
    SCOPED_TRACE(c.name);
    const auto found = search(h.repo, c.query);
    ASSERT_TRUE(found.count) << found.count.error();
    const auto expected = git_lists(h.repo, c.git_limiting, c.git_paths);
    EXPECT_EQ(found.hashes, expected);
    // The count also guards against git_lists and the search agreeing on a wrong answer.
    EXPECT_EQ(found.hashes.size(), c.expected);
    // The returned count equals the hashes the batches delivered.
    EXPECT_EQ(*found.count, found.hashes.size());
  }
  // The renamed file's history reaches back past the rename.
  const auto followed = search(h.repo, {"src/reader.c", SearchField::Path});
  // The two newest commits are found under src/reader.c, the two oldest under src/parser.c.
  EXPECT_EQ(followed.hashes, (Hashes{h.needle_out, h.renamed, h.fix_parser, h.add_parser}));
}

TEST(LogSearch, HashPrefixes) {
  auto& h = history();
  const auto all = git_lists(h.repo, {});
  // The shortest prefix that two commits share, for an ambiguous search.
  std::string shared;
  // The first leading digit that two hashes share; seven hashes do not always share one, hence the
  // assertion.
  for (std::size_t i = 0; i < all.size() && shared.empty(); ++i)
    for (std::size_t j = i + 1; j < all.size() && shared.empty(); ++j)
      if (all[i][0] == all[j][0]) shared = all[i].substr(0, 1);
  ASSERT_FALSE(shared.empty());
  Hashes ambiguous;
  for (const auto& hash : all)
    if (hash.rfind(shared, 0) == 0) ambiguous.push_back(hash);

  // An uppercase prefix must match too, since the search lowers it.
  std::string upper = h.fix_parser.substr(0, 10);
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const struct {
    std::string prefix;
    Hashes expected;
  } cases[] = {
      {h.fix_parser, {h.fix_parser}},
      {h.side.substr(0, 7), {h.side}},
      {upper, {h.fix_parser}},
      {shared, ambiguous},
      {std::string(40, '0'), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const auto found = search(h.repo, {c.prefix, SearchField::Hash});
    ASSERT_TRUE(found.count) << found.count.error();
    EXPECT_EQ(found.hashes, c.expected);
  }
}

TEST(LogSearch, BadInputGetsOneClearLine) {
  auto& h = history();
  const struct {
    SearchQuery query;
    const char* error;
  } cases[] = {
      {{"", SearchField::Message}, "The search text is empty"},
      {{"xyz", SearchField::Hash}, "A commit hash holds only the digits 0-9 and the letters a-f"},
      {{"a(", SearchField::Message, true}, "Invalid regular expression: Unmatched ( or \\("},
      {{"[", SearchField::Author, true}, "Invalid regular expression: "},
      {{"a(", SearchField::Content, true}, "Invalid regular expression: Unmatched ( or \\("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.text);
    const auto found = search(h.repo, c.query);
    ASSERT_FALSE(found.count);
    // The error must start with the expected text; for "[" only the lead is checked.
    EXPECT_EQ(found.count.error().rfind(c.error, 0), 0u) << found.count.error();
    // Every error is a single line.
    EXPECT_EQ(found.count.error().find('\n'), std::string::npos) << found.count.error();
  }
  // Fixed text that would be an invalid pattern is just text.
  EXPECT_TRUE(search(h.repo, {"a(", SearchField::Message}).count);
  // An unknown name fails with the list of the five known names.
  EXPECT_EQ(search_field("subject").error(),
            "Unknown search field \"subject\": expected message, author, hash, path or content");
  EXPECT_EQ(*search_field("content"), SearchField::Content);
}

TEST(LogSearch, EmptyRepositoryAndNotARepository) {
  testing::Repo empty;
  // With no commit, history_walk_args gives nothing, so the search answers 0 without running git
  // log.
  const auto found = search(empty, {"x", SearchField::Message});
  ASSERT_TRUE(found.count) << found.count.error();
  EXPECT_EQ(*found.count, 0u);
  testing::TempDir plain;
  auto r = log_search(plain.path(), {"x", SearchField::Message}, [](std::string) {});
  ASSERT_FALSE(r);
  // A plain folder fails with git's own "not a git repository" text.
  EXPECT_NE(r.error().find("not a git repository"), std::string::npos) << r.error();
}

// Pieces cut anywhere give the same records; each piece that completes records is one batch.
TEST(LogSearch, BatcherSendsWhatEachPieceCompletes) {
  // Two seven-field records with empty parents and refs, each followed by a newline; the literal
  // is split after "\x1f" so the digit that follows is not read as part of the hex escape.
  const std::string a = "aaa1\x1f\x1fN\x1fn@x\x1f" "1\x1f\x1fone\x1e\n";
  const std::string b = "bbb2\x1f\x1fN\x1fn@x\x1f" "2\x1f\x1ftwo\x1e\n";
  std::vector<std::string> batches;
  SearchBatcher batcher([&](std::string j) { batches.push_back(j); }, "", 0);
  // Five bytes hold no end mark, so nothing is sent.
  batcher.feed(a.substr(0, 5));
  EXPECT_TRUE(batches.empty());
  // Completes record a and starts b: the first batch holds "one".
  batcher.feed(a.substr(5) + b.substr(0, 3));
  batcher.feed(b.substr(3));
  // Only the newline after b is left, so finish adds no third batch.
  batcher.finish();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(json::parse(batches[0])[0]["subject"], "one");
  EXPECT_EQ(json::parse(batches[1])[0]["hash"], "bbb2");
  EXPECT_EQ(batcher.count(), 2u);

  std::vector<std::string> limited;
  SearchBatcher one([&](std::string j) { limited.push_back(j); }, "", 1);
  // With limit 1, both records arrive in one piece but only one is sent, and finish sends nothing
  // more.
  one.feed(a + b);
  one.finish();
  ASSERT_EQ(limited.size(), 1u);
  EXPECT_EQ(json::parse(limited[0]).size(), 1u);
}

// A history whose every commit rewrites a large file, so a diff search keeps git busy for a while.
void write_long_history(const testing::Repo& repo, int commits, int lines) {
  // A `git fast-import` stream in which each commit rewrites big.txt with `lines` rows; only the
  // last commit adds "FOUND".
  std::string stream;
  for (int i = 1; i <= commits; ++i) {
    std::string blob;
    for (int j = 0; j < lines; ++j) blob += "row " + std::to_string(j) + " of commit " + std::to_string(i) + "\n";
    if (i == commits) blob += "FOUND\n";
    const std::string message = "commit " + std::to_string(i) + "\n";
    // Committer times rise by one second per commit, so the date order puts the last commit first.
    stream += "commit refs/heads/main\ncommitter A <a@x> " + std::to_string(1700000000 + i) + " +0000\n";
    stream += "data " + std::to_string(message.size()) + "\n" + message;
    stream += "M 100644 inline big.txt\ndata " + std::to_string(blob.size()) + "\n" + blob + "\n";
  }
  runner::Command c;
  c.program = "git";
  c.folder = repo.path();
  c.args = {"fast-import", "--quiet"};
  runner::Options o;
  o.input = stream;
  // The stream goes to fast-import on standard input.
  auto r = runner::run_captured(c, o);
  ASSERT_TRUE(r && r->status == 0) << (r ? r->err : r.error());
  // Points the working tree and HEAD at the imported main.
  repo.git({"reset", "-q", "--hard", "main"});
}

// The newest commit matches at once; git still has the rest of the history to diff when the
// first batch comes, and the cancel sent then ends it: the search fails with kCancelled and
// (run_git having waited for it) no git is left running.
TEST(LogSearch, CancelEndsTheRunningGit) {
  testing::Repo repo;
  // Forty commits of 10000 rows each give git many diffs to search.
  write_long_history(repo, 40, 10000);
  CancelToken cancel;
  std::size_t batches = 0;
  // The newest commit matches first; the callback cancels at the first batch.
  auto r = log_search(repo.path(), {"FOUND", SearchField::Content, true}, [&](std::string) {
    ++batches;
    cancel.cancel();
  }, &cancel);
  // Had git finished before the cancel, the search would have succeeded.
  ASSERT_FALSE(r) << "git ended before the cancel";
  EXPECT_EQ(r.error(), kCancelled);
  // No second batch comes after the cancel.
  EXPECT_EQ(batches, 1u);
}

}  // namespace
}  // namespace ibis::git
