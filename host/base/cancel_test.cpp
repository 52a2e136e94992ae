#include "base/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ibis {
namespace {

TEST(CancelToken, HooksRunOnceAndOnlyWhileRegistered) {
  CancelToken token;
  int first = 0, dropped = 0;
  auto keep = token.on_cancel([&] { ++first; });
  { auto gone = token.on_cancel([&] { ++dropped; }); }
  EXPECT_FALSE(token.cancelled());
  token.cancel();
  token.cancel();
  EXPECT_TRUE(token.cancelled());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(dropped, 0);

  // Registering on a cancelled token runs the hook at once.
  int late = 0;
  auto after = token.on_cancel([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(CancelToken, MovedHookStaysRegisteredAndACancelFromAnotherThreadReachesIt) {
  CancelToken token;
  std::atomic<int> ran{0};
  CancelToken::Hook outer;
  {
    auto inner = token.on_cancel([&] { ++ran; });
    outer = std::move(inner);
  }
  std::thread([&] { token.cancel(); }).join();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace ibis
