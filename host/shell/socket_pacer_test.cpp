#include "shell/socket_pacer.h"

#include <gtest/gtest.h>

namespace ibis::shell {
namespace {

using Sent = std::vector<std::string>;

TEST(SocketPacer, SendsAtOnceBelowTheLimitThenMergesWhatWaitsUntilThePageTakesIt) {
  SocketPacer pacer(10);
  auto first = pacer.offer("[111111]");  // 8 bytes: below the limit when written
  EXPECT_EQ(first.send, Sent{"[111111]"});
  EXPECT_EQ(first.hold, 8u);
  auto second = pacer.offer("[2222]");  // 14 unanswered would pass 10: still written, as 8 < 10
  EXPECT_EQ(second.send, Sent{"[2222]"});
  auto third = pacer.offer("[3]");
  EXPECT_EQ(third.send, Sent{});
  EXPECT_EQ(third.hold, 3u);
  auto fourth = pacer.offer("[4,5]");
  EXPECT_EQ(fourth.send, Sent{});
  EXPECT_EQ(fourth.hold, 4u);  // "[3]" and "[4,5]" wait as "[3,4,5]"
  EXPECT_EQ(pacer.waiting(), 7u);
  EXPECT_EQ(pacer.in_flight(), 14u);

  // The first batch taken leaves 6 unanswered: what waited goes, merged, and stays held.
  auto taken = pacer.taken();
  EXPECT_EQ(taken.send, Sent{"[3,4,5]"});
  EXPECT_EQ(taken.release, 8u);
  EXPECT_EQ(taken.hold, 0u);
  EXPECT_EQ(pacer.in_flight(), 13u);

  // With 7 unanswered, a new batch goes at once again.
  EXPECT_EQ(pacer.taken().release, 6u);
  EXPECT_EQ(pacer.offer("[6]").send, Sent{"[6]"});
  EXPECT_EQ(pacer.taken().release, 7u);
  EXPECT_EQ(pacer.taken().release, 3u);
  EXPECT_EQ(pacer.close(), 0u);
}

TEST(SocketPacer, AStrayAnswerAndAnEmptyBatchChangeNothing) {
  SocketPacer pacer(10);
  auto stray = pacer.taken();
  EXPECT_TRUE(stray.send.empty());
  EXPECT_EQ(stray.release, 0u);
  auto empty = pacer.offer("");
  EXPECT_TRUE(empty.send.empty());
  EXPECT_EQ(empty.hold, 0u);
  EXPECT_EQ(pacer.close(), 0u);
}

TEST(SocketPacer, ClosingReleasesWhatIsOnItsWayAndWaiting) {
  SocketPacer pacer(4);
  std::size_t held = 0;
  for (const char* batch : {"[1,2]", "[3]", "[4]"}) held += pacer.offer(batch).hold;
  EXPECT_EQ(pacer.in_flight(), 5u);
  EXPECT_EQ(pacer.waiting(), 5u);  // "[3,4]"
  EXPECT_EQ(pacer.close(), held);
  EXPECT_EQ(pacer.in_flight() + pacer.waiting(), 0u);
}

}  // namespace
}  // namespace ibis::shell
