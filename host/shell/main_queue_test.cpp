#include "shell/glib_queue.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <thread>

#include "bridge/channel.h"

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

// A producer that can wait (a terminal's reader) sends until the page's backlog is over the limit,
// then waits until the drain has handed it on and whatever the drain held is released.
TEST(MainQueue, HoldsAProducerWhileThePageIsBehind) {
  GMainContext* context = g_main_context_new();
  std::size_t held = 0;
  std::size_t delivered = 0;
  std::shared_ptr<MainQueue> queue;
  queue = glib_main_queue([&](std::vector<QueueItem>& items) {
    // The page takes one batch at a time: the drain holds what it hands on.
    std::size_t batch = 0;
    for (auto& item : items) {
      batch += item.text.size();
      ++delivered;
    }
    queue->hold(batch);
    held += batch;
  }, context);
  bridge::Channel channel(std::make_shared<QueueSink>(queue, 1, 7));
  const std::string block(64 * 1024, '1');
  const int kBlocks = static_cast<int>(4 * MainQueue::kBacklogLimit / block.size());  // well over the limit
  std::atomic<int> sent = 0;
  std::thread producer([&] {
    for (int i = 0; i < kBlocks; ++i) {
      channel.send_json(block);
      ++sent;
      channel.wait_for_room();
    }
  });
  // Nothing is drained yet: the producer stops once the backlog is over the limit.
  while (queue->backlog() <= MainQueue::kBacklogLimit) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int before = sent;
  EXPECT_LT(before, kBlocks);
  EXPECT_LE(static_cast<std::size_t>(before), MainQueue::kBacklogLimit / block.size() + 2);
  // Drained but still held by the page: the producer keeps waiting.
  iterate_until(context, [&] { return delivered == static_cast<std::size_t>(before); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sent, before);
  // The page has it: the producer goes on, and every block arrives.
  while (delivered < static_cast<std::size_t>(kBlocks)) {
    queue->release(std::exchange(held, 0));
    g_main_context_iteration(context, FALSE);
  }
  queue->release(std::exchange(held, 0));
  producer.join();
  EXPECT_EQ(queue->backlog(), 0u);

  // Closing lets a waiting producer go.
  for (int i = 0; i < 10; ++i) channel.send_json(block);
  std::thread waiting([&] { channel.wait_for_room(); });
  queue->close();
  waiting.join();
  g_main_context_unref(context);
}

}  // namespace
}  // namespace ibis::shell
