// Load through the bridge: 64 commands at once against real git while 8 long tasks hold workers,
// every one answered; afterwards the process has the threads, descriptors and memory it started
// with.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app.h"
#include "bridge/bridge.h"
#include "host_test_support.h"
#include "testing/git_fixture.h"

namespace ibis {
namespace {

std::size_t count_entries(const char* folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

bool settles(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(Load, SixtyFourCommandsWhileEightLongTasksBlock) {
  testing::Repo repo;
  repo.commit("one", {{"a.txt", "a\n"}});
  repo.write("b.txt", "changed\n");

  // Warm up once, so first-use allocations (the C library, git's lookup) are not counted.
  Services services;
  auto table = make_command_table(services);
  {
    bridge::WorkerPool warm;
    (void)bridge::Bridge(table, warm).call_here("status", {{"repo", repo.root()}}, {});
  }
  const std::size_t threads_before = count_entries("/proc/self/task");
  const std::size_t fds_before = count_entries("/proc/self/fd");
  const std::size_t memory_before = testing::status_bytes("VmRSS:");

  {
    // Eight long tasks: commands that block until released, as a sign-in waiting for the browser.
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::atomic<int> blocking{0};
    table.add({"block", bridge::Runs::Task, {}, [&](const bridge::Args&) -> Result<std::string> {
                 ++blocking;
                 std::unique_lock lock(mutex);
                 released_cv.wait(lock, [&] { return released; });
                 return bridge::json_null();
               }});

    bridge::WorkerPool pool;
    bridge::Bridge bridge(table, pool);
    std::atomic<int> answered{0}, failed{0};
    const auto count = [&](Result<std::string> r) {
      if (!r) ++failed;
      ++answered;
    };
    for (int i = 0; i < 8; ++i) bridge.call("block", nlohmann::json::object(), {}, count);
    ASSERT_TRUE(settles([&] { return blocking == 8; }, std::chrono::seconds(30)));

    const char* commands[] = {"status", "overview", "log", "lfs_info"};
    for (int i = 0; i < 64; ++i) {
      nlohmann::json args = {{"repo", repo.root()}};
      if (i % 4 == 2) args.update({{"limit", 100}, {"skip", 0}});
      bridge.call(commands[i % 4], args, {}, count);
    }
    // Every command answers while the long tasks still hold their workers.
    ASSERT_TRUE(settles([&] { return answered == 64; }, std::chrono::seconds(120))) << answered;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(blocking, 8);
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    released_cv.notify_all();
    ASSERT_TRUE(settles([&] { return answered == 72; }, std::chrono::seconds(30)));
  }

  // The pool is gone: its threads end, no child, pipe or descriptor is left, and memory is back.
  EXPECT_TRUE(settles([&] { return count_entries("/proc/self/task") <= threads_before; }, std::chrono::seconds(60)))
      << count_entries("/proc/self/task") << " threads, " << threads_before << " before";
  EXPECT_EQ(count_entries("/proc/self/fd"), fds_before);
  EXPECT_LT(testing::status_bytes("VmRSS:"), memory_before + (std::size_t{64} << 20));
}

}  // namespace
}  // namespace ibis
