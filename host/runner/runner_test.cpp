#include "runner/runner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/process.h"

namespace ibis::runner {
namespace {

Command shell(const std::string& script) {
  Command c;
  c.program = "/bin/sh";
  c.args = {"-c", script};
  return c;
}

TEST(SegmentSplitter, CutsAtEveryCrAndLfAcrossChunks) {
  SegmentSplitter s;
  std::vector<std::pair<std::string, bool>> got;
  auto sink = [&](std::string_view seg, bool lf) { got.emplace_back(seg, lf); };
  s.feed("ab", sink);
  s.feed("c\rd", sink);
  s.feed("e\r\nf", sink);
  s.finish(sink);
  const std::vector<std::pair<std::string, bool>> want = {{"abc", false}, {"de", false}, {"", true}, {"f", true}};
  EXPECT_EQ(got, want);
}

// A flood keeps its first lines and its latest ones, with one "..." line for what was left out.
TEST(KeptLines, FirstAndLatestLinesWithinTheLimit) {
  KeptLines few(64);
  for (const char* l : {"one", "two"}) few.add(l);
  EXPECT_EQ(few.text(), "one\ntwo\n");

  KeptLines many(64);
  many.add("error: first");
  for (int i = 0; i < 1000; ++i) many.add("warning: line " + std::to_string(i));
  many.add("fatal: last");
  const std::string kept = many.text();
  EXPECT_EQ(kept.rfind("error: first\n", 0), 0u) << kept;
  EXPECT_NE(kept.find("\n...\n"), std::string::npos) << kept;
  EXPECT_TRUE(kept.ends_with("\nfatal: last\n")) << kept;
  EXPECT_LE(kept.size(), 64u + 4u);
}

TEST(SegmentSplitter, ALongSegmentIsCutAtTheLimit) {
  SegmentSplitter s(4);
  std::vector<std::pair<std::string, bool>> got;
  auto sink = [&](std::string_view seg, bool lf) { got.emplace_back(seg, lf); };
  s.feed("abcdefgh", sink);
  s.feed("ij\nxy", sink);
  s.feed("0123456789\r", sink);
  s.finish(sink);
  const std::vector<std::pair<std::string, bool>> want = {{"abcd", true}, {"xy01", false}};
  EXPECT_EQ(got, want);
}

// The cap stops the reading, and so the writer: a program that would write for ever still ends.
TEST(Runner, OutputCapStopsAProgramThatNeverStops) {
  Options capped;
  capped.output_cap = 1u << 20;
  auto r = run_captured(shell("yes 0123456789abcdef"), capped);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->cut);
  EXPECT_EQ(r->out.size(), 1u << 20);
  EXPECT_EQ(r->out.substr(0, 18), "0123456789abcdef\n0");
  EXPECT_TRUE(platform::ended_by_closed_pipe(r->status)) << r->status;
}

TEST(Runner, OutputUnderTheCapIsWholeAndNotCut) {
  for (const std::size_t cap : {std::size_t{6}, std::size_t{100}}) {
    Options capped;
    capped.output_cap = cap;
    auto r = run_captured(shell("printf 'hello\\n'; exit 1"), capped);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->out, "hello\n");
    EXPECT_EQ(r->status, 1u);
  }
}

// A consumer sees every byte, in order, while the program writes; the cap applies to it too.
TEST(Runner, OutputConsumerGetsTheStreamInsteadOfTheResult) {
  const struct {
    std::optional<std::size_t> cap;
    std::size_t expected;
    bool cut;
  } cases[] = {{std::nullopt, 300000, false}, {100000, 100000, true}};
  for (const auto& c : cases) {
    std::string seen;
    std::size_t pieces = 0;
    Options o;
    o.output_cap = c.cap;
    o.on_output = [&](std::string_view bytes) {
      seen.append(bytes);
      ++pieces;
    };
    auto r = run_captured(shell("head -c 300000 /dev/zero | tr '\\0' 'x'"), o);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(seen, std::string(c.expected, 'x'));
    EXPECT_GT(pieces, 1u);
    EXPECT_EQ(r->cut, c.cut);
  }
}

// The cancel comes from the output reader as soon as the program has shown it runs; the program
// would otherwise sleep for minutes.
TEST(Runner, CancelKillsTheProgramAndKeepsWhatItPrinted) {
  CancelToken cancel;
  std::string seen;
  Options options;
  options.cancel = &cancel;
  options.on_output = [&](std::string_view bytes) {
    seen.append(bytes);
    if (seen.find("started\n") != std::string::npos) cancel.cancel();
  };
  auto r = run_captured(shell("echo started; exec sleep 600"), options);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->cancelled);
  EXPECT_TRUE(r->signalled);
  EXPECT_EQ(seen, "started\n");
}

TEST(Runner, CancelledBeforeTheStartKillsAtOnceAndLaterCancelsDoNothing) {
  CancelToken cancel;
  cancel.cancel();
  Options options;
  options.cancel = &cancel;
  auto r = run_captured(shell("exec sleep 600"), options);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->cancelled);

  // A token that is never cancelled leaves the run alone; cancelling it afterwards is harmless.
  CancelToken later;
  options.cancel = &later;
  auto done = run_captured(shell("echo ok"), options);
  ASSERT_TRUE(done.ok());
  EXPECT_FALSE(done->cancelled);
  EXPECT_EQ(done->out, "ok\n");
  later.cancel();
}

TEST(Runner, ProgramThatCannotStartNamesItself) {
  Command c;
  c.program = "no-such-program-for-ibis";
  auto r = run_captured(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot run no-such-program-for-ibis: program not found");
}

}  // namespace
}  // namespace ibis::runner

namespace ibis::runner {
namespace {

// Read only as far as asked: what is not read stays in the pipe, and the program waits for it.
TEST(OutputStream, ReadsOnDemandAndFinishesWithStatusAndKeptStderr) {
  auto stream = open_stream(shell("printf 'abc'; echo 'fatal: late' >&2; exit 3"));
  ASSERT_TRUE(stream) << stream.error();
  std::string out;
  char buf[2];
  while (const std::size_t n = (*stream)->read(buf, sizeof buf)) out.append(buf, n);
  EXPECT_EQ(out, "abc");
  const auto end = (*stream)->finish();
  EXPECT_EQ(end.status, 3u);
  EXPECT_EQ(end.err, "fatal: late\n");
  EXPECT_FALSE(end.cancelled);
  EXPECT_FALSE(end.signalled);
}

TEST(OutputStream, KillEndsAProgramWaitingOnItsFullPipe) {
  // `yes` fills its pipe and then waits for a reader that never comes.
  auto stream = open_stream(shell("exec yes"));
  ASSERT_TRUE(stream) << stream.error();
  char buf[4];
  ASSERT_EQ((*stream)->read(buf, sizeof buf), sizeof buf);
  (*stream)->kill();
  (*stream)->kill();  // twice is harmless
  const auto end = (*stream)->finish();
  EXPECT_TRUE(end.cancelled);
  EXPECT_TRUE(end.signalled);
  // Dropping an unfinished stream kills its program too instead of waiting for its end.
  auto dropped = open_stream(shell("exec yes"));
  ASSERT_TRUE(dropped) << dropped.error();
  dropped->reset();
}

TEST(OutputStream, ProgramThatCannotStartNamesItself) {
  Command c;
  c.program = "no-such-program-for-ibis";
  auto stream = open_stream(c);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().rfind("Cannot run no-such-program-for-ibis: ", 0), 0u) << stream.error();
}

}  // namespace
}  // namespace ibis::runner
