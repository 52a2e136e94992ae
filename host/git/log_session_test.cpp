/*
 * Tests that history listings page through git's `log` exactly as `log` with `-n` and `--skip`
 * would. They also check that a listing keeps git alive between pages and kills it when it ends,
 * and that it handles an empty history, a folder that is not a repository, a git that fails
 * midway, and opening more than the limit. Real histories come from testing::Repo. FakeGit puts a
 * shell script in front of git that answers only `log` runs and passes every other call to the
 * real git. The fake scripts write their process id to `log.pid`, so a test can check with
 * kill(pid, 0) whether that git still runs.
 */
#include "git/log_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/cancel.h"
#include "git/log.h"
#include "testing/fake_git.h"
#include "testing/git_fixture.h"

namespace ibis::git {
namespace {

using nlohmann::json;

// A history with merges, an octopus, tags and branches that fork from old commits.
void make_merged_history(const testing::Repo& repo) {
  // Eleven commits in all: base, x1, x2, y1, z1, m1, "merge x", m2, octopus, late1 and m3.
  const auto base = repo.commit("base", {{"a.txt", "a\n"}});
  repo.git({"checkout", "-q", "-b", "x"});
  repo.commit("x1", {{"x.txt", "1\n"}});
  repo.commit("x2", {{"x.txt", "2\n"}});
  repo.git({"checkout", "-q", "-b", "y", base});
  repo.commit("y1", {{"y.txt", "1\n"}});
  repo.git({"tag", "v-y"});
  repo.git({"checkout", "-q", "-b", "z", base});
  repo.commit("z1", {{"z.txt", "1\n"}});
  repo.git({"checkout", "-q", "main"});
  repo.commit("m1", {{"m.txt", "1\n"}});
  repo.git({"merge", "-q", "--no-ff", "-m", "merge x", "x"});
  repo.commit("m2", {{"m.txt", "2\n"}});
  repo.git({"merge", "-q", "--no-ff", "-m", "octopus", "y", "z"});
  // `late` forks from base and is never merged, so its commit is reached only through its own
  // branch.
  repo.git({"checkout", "-q", "-b", "late", base});
  repo.commit("late1", {{"l.txt", "1\n"}});
  repo.git({"checkout", "-q", "main"});
  repo.commit("m3", {{"m.txt", "3\n"}});
}

// Re-serialises only the commits array through nlohmann, so a page compares by value whatever the
// spacing. On failure the EXPECT records the error and an empty string is returned.
std::string page_of(const Result<std::string>& answer) {
  EXPECT_TRUE(answer) << answer.error();
  return answer ? json::parse(*answer)["commits"].dump() : std::string();
}

// The commits of `log`'s page, as the listing's answer would carry them.
std::string skip_page(const testing::Repo& repo, std::uint32_t count, std::uint32_t skip) {
  // Parsed and dumped the same way as page_of, so the two sides compare in one form.
  auto r = log(repo.path(), count, skip);
  EXPECT_TRUE(r) << r.error();
  return r ? json::parse(*r).dump() : std::string();
}

TEST(LogListing, PagesAreTheSkipPagesOfLog) {
  testing::Repo repo;
  make_merged_history(repo);
  const auto all = log(repo.path(), 1000, 0);
  ASSERT_TRUE(all) << all.error();
  const std::size_t total = json::parse(*all).size();
  // If this count changes, the skip values in `cases` no longer land where they were chosen.
  ASSERT_EQ(total, 11u);

  // Each case is a skip, a first page size and a later page size. {0, 10, 4} stops one short of
  // the end, so done is false. {0, 20, 5} and {12, 3, 3} run past the end, so the first page is
  // done and no session is kept. {0, 11, 4} ends exactly at the end.
  const struct {
    std::uint32_t skip, first, count;
  } cases[] = {{0, 1, 1}, {0, 3, 3}, {0, 5, 2}, {0, 11, 4}, {0, 10, 4}, {2, 4, 5}, {7, 2, 3}, {0, 20, 5}, {12, 3, 3}, {30, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("skip " + std::to_string(c.skip) + ", first " + std::to_string(c.first) + ", then " +
                 std::to_string(c.count));
    LogListings listings;
    const auto opened = listings.open(repo.path(), c.skip, c.first);
    ASSERT_TRUE(opened) << opened.error();
    // The answer's commits are log's own JSON text, not only equal values.
    const auto log_text = log(repo.path(), c.first, c.skip);
    ASSERT_TRUE(log_text);
    // The whole of `log`'s text must occur inside the answer byte for byte, not only parse to
    // equal values.
    EXPECT_NE(opened->find(*log_text), std::string::npos);
    const json first = json::parse(*opened);
    // `at` is the number of commits handed out so far, counted from the top of the history.
    std::uint32_t at = c.skip + c.first;
    // A page that ends exactly with the history may not know it yet: the next one is then empty.
    if (at != total) {
      // Example: skip 2, first 4 gives at = 6 < 11, so not done; skip 30 gives at = 33 > 11, so
      // done.
      EXPECT_EQ(first["done"], at > total);
    }
    if (first["done"]) {
      EXPECT_TRUE(first["session"].is_null());
      EXPECT_EQ(listings.size(), 0u);
      continue;
    }
    const auto session = first["session"].get<std::uint32_t>();
    // Each later page is checked both as raw text and by value against `log -n count --skip at`.
    for (bool done = false; !done; at += c.count) {
      const auto next = listings.next(session, c.count);
      ASSERT_TRUE(next) << next.error();
      const auto expected = log(repo.path(), c.count, at);
      ASSERT_TRUE(expected);
      EXPECT_NE(next->find(*expected), std::string::npos) << "at " << at;
      EXPECT_EQ(page_of(next), skip_page(repo, c.count, at)) << "at " << at;
      done = json::parse(*next)["done"];
      // Bounds the loop: at most one empty page may follow the last commit. For example, at = 11
      // and count 4 allow at up to 15.
      ASSERT_LE(at, total + c.count);
    }
    // Asked again after its end, an ended listing stays empty.
    const auto after = listings.next(session, c.count);
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(json::parse(*after), json::parse(R"({"done":true,"commits":[]})"));
  }
}

// A fresh repository has no commit, so no git `log` is kept and no session number is given. A
// plain folder makes git fail, and that failure leaves nothing registered.
TEST(LogListing, EmptyHistoryAndNotARepository) {
  testing::Repo fresh;
  LogListings listings;
  const auto empty = listings.open(fresh.path(), 0, 10);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(json::parse(*empty), json::parse(R"({"session":null,"done":true,"commits":[]})"));

  testing::TempDir plain;
  const auto refused = listings.open(plain.path(), 0, 10);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not a git repository"), std::string::npos) << refused.error();
  EXPECT_EQ(listings.size(), 0u);
}

// A `log` that never ends, writing its id first; every other run goes to the real git.
constexpr std::string_view kEndlessLog =
    "case \" $* \" in\n"
    "  *\" log \"*) echo $$ > \"$d/log.pid\"; exec yes \"$(printf 'h\\037p\\037A\\037e\\0371\\037\\037s\\036')\" ;;\n"
    "esac\n"
    "exec \"$REAL\" \"$@\"\n";

// The script writes `$$` and then execs, and exec keeps the process id, so this is the id of the
// process that writes the output. It returns 0 if the file is missing, and running(0) is false.
pid_t log_pid(const testing::FakeGit& git) {
  std::ifstream in(git / "log.pid");
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Signal 0 only checks that the process exists. EPERM still means it exists, so only ESRCH counts
// as gone. An exited process that has not yet been waited for still answers, so false here also
// means git was reaped.
bool running(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

// The fake `log` prints the same record without end, so only the full pipe holds git. Each round
// ends the listing a different way: Close calls close, Drop leaves the scope so the registry's
// destructor runs close_all, and CloseAll calls close_all.
TEST(LogListing, GitWaitsBetweenPagesAndEndsOnCloseDropAndCloseAll) {
  testing::Repo repo;
  repo.commit("one", {{"a.txt", "1\n"}});
  testing::FakeGit git(kEndlessLog);
  const json record = {{"hash", "h"}, {"parents", {"p"}}, {"author", "A"}, {"email", "e"}, {"time", 1}, {"refs", ""}, {"subject", "s"}};

  enum class End { Close, Drop, CloseAll };
  for (const End end : {End::Close, End::Drop, End::CloseAll}) {
    pid_t pid = 0;
    {
      LogListings listings;
      const auto opened = listings.open(repo.path(), 0, 3);
      ASSERT_TRUE(opened) << opened.error();
      const json first = json::parse(*opened);
      EXPECT_EQ(first["commits"], json::array({record, record, record}));
      EXPECT_EQ(first["done"], false);
      const auto session = first["session"].get<std::uint32_t>();
      // Only what was asked for is taken from an output without end, and git waits for more.
      const auto next = listings.next(session, 2);
      ASSERT_TRUE(next) << next.error();
      EXPECT_EQ(json::parse(*next)["commits"], json::array({record, record}));
      pid = log_pid(git);
      ASSERT_TRUE(running(pid));
      ASSERT_TRUE(listings.contains(session));

      if (end == End::Close) {
        listings.close(session);
        // close kills git before it returns, so the check needs no waiting.
        EXPECT_FALSE(running(pid));
        const auto closed = listings.next(session, 2);
        ASSERT_FALSE(closed);
        EXPECT_EQ(closed.error(), "The history listing " + std::to_string(session) +
                                      " is not open: it was closed or never opened");
        listings.close(session);  // twice is harmless
      } else if (end == End::CloseAll) {
        listings.close_all();
        EXPECT_FALSE(running(pid));
        // close_all emptied the map, so the session is no longer open.
        EXPECT_FALSE(listings.next(session, 2));
        // Nothing is opened once the application closes.
        const auto late = listings.open(repo.path(), 0, 1);
        ASSERT_FALSE(late);
        // The registry refuses the new listing after close_all has set `closed_`, and answers
        // kCancelled.
        EXPECT_EQ(late.error(), kCancelled);
      }
    }
    // For Drop this is the first check, made after the destructor has run close_all.
    EXPECT_FALSE(running(pid));
  }
}

// The fake prints one record and then fails. A first page of 1 stops at the first record mark
// without reaching git's end, so open succeeds. The next call reads to the end, and the exit
// status becomes the stored failure.
TEST(LogListing, GitFailingMidwayGivesItsMessageForEveryLaterPage) {
  testing::Repo repo;
  repo.commit("one", {{"a.txt", "1\n"}});
  testing::FakeGit git(
      "case \" $* \" in\n"
      "  *\" log \"*) printf 'h\\037\\037A\\037e\\0371\\037\\037s\\036\\n'; echo 'fatal: the walk broke' >&2; exit 128 ;;\n"
      "esac\n"
      "exec \"$REAL\" \"$@\"\n");
  LogListings listings;
  const auto opened = listings.open(repo.path(), 0, 1);
  ASSERT_TRUE(opened) << opened.error();
  const json first = json::parse(*opened);
  ASSERT_EQ(first["commits"].size(), 1u);
  const auto session = first["session"].get<std::uint32_t>();
  // The second round returns the stored failure without reading git again.
  for (int i = 0; i < 2; ++i) {
    const auto next = listings.next(session, 5);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error(), "fatal: the walk broke");
  }
}

// Each fake `log` never ends, so every listing stays open. The map is ordered by number, so
// opening listing 17 evicts number 1, the lowest, and kills its git.
TEST(LogListing, OpeningPastTheLimitEndsTheOldest) {
  testing::Repo repo;
  repo.commit("one", {{"a.txt", "1\n"}});
  testing::FakeGit git(kEndlessLog);
  LogListings listings;
  std::vector<std::uint32_t> sessions;
  pid_t oldest = 0;
  for (std::size_t i = 0; i <= kLogListingLimit; ++i) {
    const auto opened = listings.open(repo.path(), 0, 1);
    ASSERT_TRUE(opened) << opened.error();
    sessions.push_back(json::parse(*opened)["session"].get<std::uint32_t>());
    // The pid is read at once, because each later open overwrites `log.pid`.
    if (i == 0) oldest = log_pid(git);
  }
  EXPECT_FALSE(listings.contains(sessions.front()));
  EXPECT_TRUE(listings.contains(sessions.back()));
  EXPECT_FALSE(running(oldest));
}

}  // namespace
}  // namespace ibis::git
