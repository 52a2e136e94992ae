#include "shell/glib_queue.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <thread>

namespace ibis::shell {
namespace {

// Runs the context until `done` holds (each iteration blocks until something happens).
template <class Done>
void iterate_until(GMainContext* context, Done done) {
  while (!done()) g_main_context_iteration(context, TRUE);
}

TEST(MainQueue, DeliversPostsFromManyThreadsInPostOrderPerThread) {
  GMainContext* context = g_main_context_new();
  std::vector<std::string> seen;
  auto queue = glib_main_queue([&](std::vector<QueueItem>& items) {
    for (auto& item : items) seen.push_back(std::to_string(item.key) + ":" + item.text);
  }, context);

  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) queue->post(deliver(static_cast<std::uint64_t>(t), std::to_string(i)));
    });
  for (auto& th : threads) th.join();
  iterate_until(context, [&] { return seen.size() == kThreads * kEach; });

  std::vector<int> next(kThreads, 0);
  for (const auto& s : seen) {
    const int t = std::stoi(s.substr(0, s.find(':')));
    EXPECT_EQ(std::stoi(s.substr(s.find(':') + 1)), next[static_cast<std::size_t>(t)]++);
  }
  queue->close();
  g_main_context_unref(context);
}

TEST(MainQueue, RunsWorkOnTheLoopAndNothingAfterClose) {
  GMainContext* context = g_main_context_new();
  int drained = 0;
  auto queue = glib_main_queue([&](std::vector<QueueItem>& items) {
    for (auto& item : items)
      if (item.run) item.run();
    ++drained;
  }, context);
  bool ran = false;
  queue->post(run_on_main([&] { ran = true; }));
  EXPECT_FALSE(ran);  // never on the posting call
  iterate_until(context, [&] { return ran; });

  queue->post(run_on_main([&] { ADD_FAILURE() << "ran after close"; }));
  queue->close();
  queue->post(run_on_main([&] { ADD_FAILURE() << "posted after close"; }));
  while (g_main_context_iteration(context, FALSE)) {
  }
  EXPECT_EQ(drained, 1);
  g_main_context_unref(context);
}

}  // namespace
}  // namespace ibis::shell
