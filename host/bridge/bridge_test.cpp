#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace ibis::bridge {
namespace {

using nlohmann::json;

struct Recorder final : ChannelSink {
  std::mutex m;
  std::vector<std::pair<std::uint64_t, std::string>> messages;
  std::optional<std::uint64_t> ended;
  void message(std::uint64_t i, std::string j) override {
    std::lock_guard l(m);
    messages.emplace_back(i, std::move(j));
  }
  void end(std::uint64_t count) override {
    std::lock_guard l(m);
    ended = count;
  }
};

ChannelFactory none() { return {}; }

TEST(Bridge, UnknownCommandIsRejectedBeforeAnythingRuns) {
  CommandTable table;
  WorkerPool pool;
  Bridge bridge(table, pool);
  std::promise<Result<std::string>> got;
  bridge.call("no_such", json::object(), none(), [&](Result<std::string> r) { got.set_value(std::move(r)); });
  auto r = got.get_future().get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Unknown command: no_such");
}

TEST(Bridge, ArgumentFailureRunsNothing) {
  std::atomic<int> ran{0};
  CommandTable table;
  table.add({"log", Runs::Task, {{"skip", ArgType::U32}}, [&](const Args&) {
               ++ran;
               return json_null();
             }});
  WorkerPool pool;
  Bridge bridge(table, pool);
  auto r = bridge.call_here("log", json::object(), none());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("`skip`"), std::string::npos);
  EXPECT_NE(r.error().find("`log`"), std::string::npos);
  EXPECT_EQ(ran, 0);
}

TEST(Bridge, TwoTasksStartedBackToBackRunAtTheSameTime) {
  // Each task waits until both have started; with a pool that ran them one after the other the
  // first would wait for ever (bounded here by the time-out).
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  CommandTable table;
  table.add({"meet", Runs::Task, {}, [&](const Args&) -> Result<std::string> {
               std::unique_lock l(m);
               ++started;
               cv.notify_all();
               if (!cv.wait_for(l, std::chrono::seconds(20), [&] { return started == 2; })) return fail("alone");
               return std::string("true");
             }});
  WorkerPool pool;
  Bridge bridge(table, pool);
  std::promise<Result<std::string>> a, b;
  bridge.call("meet", json::object(), none(), [&](Result<std::string> r) { a.set_value(std::move(r)); });
  bridge.call("meet", json::object(), none(), [&](Result<std::string> r) { b.set_value(std::move(r)); });
  EXPECT_TRUE(a.get_future().get().ok());
  EXPECT_TRUE(b.get_future().get().ok());
}

TEST(Bridge, ShortCommandsAnswerWhileManyTasksBlock) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  CommandTable table;
  table.add({"block", Runs::Task, {}, [gate](const Args&) {
               gate.wait();
               return json_null();
             }});
  table.add({"quick", Runs::Task, {}, [](const Args&) { return Result<std::string>(std::string("1")); }});
  WorkerPool pool(1);
  Bridge bridge(table, pool);
  std::atomic<int> finished{0};
  for (int i = 0; i < 12; ++i) bridge.call("block", json::object(), none(), [&](Result<std::string>) { ++finished; });
  std::promise<Result<std::string>> quick;
  bridge.call("quick", json::object(), none(), [&](Result<std::string> r) { quick.set_value(std::move(r)); });
  auto f = quick.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(*f.get(), "1");
  release.set_value();
  for (int i = 0; i < 2000 && finished < 12; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(finished, 12);
}

TEST(Bridge, ChannelNumbersMessagesAndEndsWithTheCountWhenTheCommandEnds) {
  auto sink = std::make_shared<Recorder>();
  CommandTable table;
  table.add({"talk", Runs::Task, {{"progress", ArgType::Channel}}, [](const Args& a) {
               for (int i = 0; i < 5; ++i) a.channel("progress").send_string("line " + std::to_string(i));
               return json_null();
             }});
  WorkerPool pool;
  Bridge bridge(table, pool);
  ChannelFactory factory = [&](std::string_view name, const json*) -> Result<std::shared_ptr<Channel>> {
    EXPECT_EQ(name, "progress");
    return std::make_shared<Channel>(sink);
  };
  std::promise<void> done;
  bridge.call("talk", json::object(), factory, [&](Result<std::string> r) {
    // The end marker has been sent before the reply.
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(sink->ended, 5u);
    done.set_value();
  });
  done.get_future().wait();
  ASSERT_EQ(sink->messages.size(), 5u);
  for (std::uint64_t i = 0; i < 5; ++i) {
    EXPECT_EQ(sink->messages[i].first, i);
    EXPECT_EQ(sink->messages[i].second, "\"line " + std::to_string(i) + "\"");
  }
}

TEST(Bridge, SendsAfterTheEndAndFailedDeliveriesAreDropped) {
  struct Gone final : ChannelSink {
    void message(std::uint64_t, std::string) override {}  // the page went away
    void end(std::uint64_t) override {}
  };
  Channel channel(std::make_shared<Gone>());
  channel.send_string("a");
  channel.close();
  channel.send_string("b");
  EXPECT_EQ(channel.sent(), 1u);
}

TEST(Bridge, DirectCommandsAnswerOnTheCallingThreadAndExceptionsBecomeFailures) {
  CommandTable table;
  table.add({"where", Runs::Direct, {}, [](const Args&) -> Result<std::string> {
               return std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
             }});
  table.add({"boom", Runs::Direct, {}, [](const Args&) -> Result<std::string> { throw std::runtime_error("bad"); }});
  WorkerPool pool;
  Bridge bridge(table, pool);
  std::string where;
  bridge.call("where", json::object(), none(), [&](Result<std::string> r) { where = *r; });
  EXPECT_EQ(where, std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())));
  std::string error;
  bridge.call("boom", json::object(), none(), [&](Result<std::string> r) { error = r.error(); });
  EXPECT_EQ(error, "bad");
}

// A task that waits on its token: `cancel {id}` with the page's key ends it with kCancelled, and
// the key no longer names anything afterwards.
TEST(Bridge, CancelByKeyStopsTheRunningTaskAndLateCancelsAreHarmless) {
  CommandTable table;
  std::promise<void> started;
  table.add({"wait", Runs::Task, {{"cancel", ArgType::Cancel}}, [&](const Args& a) -> Result<std::string> {
               std::promise<void> cancelled;
               auto hook = a.cancel("cancel")->on_cancel([&] { cancelled.set_value(); });
               started.set_value();
               if (cancelled.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready)
                 return fail("never cancelled");
               return fail(std::string(kCancelled));
             }});
  table.add(cancel_command(table));
  WorkerPool pool;
  Bridge bridge(table, pool);
  std::promise<Result<std::string>> got;
  bridge.call("wait", json{{"cancel", "page1.7"}}, none(), [&](Result<std::string> r) { got.set_value(std::move(r)); });
  started.get_future().wait();
  EXPECT_EQ(table.cancels().size(), 1u);

  // Another key stops nothing.
  EXPECT_EQ(*bridge.call_here("cancel", json{{"id", "page1.8"}}, none()), "null");
  auto f = got.get_future();
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  std::string answer;
  bridge.call("cancel", json{{"id", "page1.7"}}, none(), [&](Result<std::string> r) { answer = *r; });
  EXPECT_EQ(answer, "null");
  auto r = f.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kCancelled);
  ASSERT_TRUE(pool.wait_idle(std::chrono::seconds(20)));
  EXPECT_EQ(table.cancels().size(), 0u);
  EXPECT_EQ(*bridge.call_here("cancel", json{{"id", "page1.7"}}, none()), "null");
}

TEST(Bridge, CancelKeysAreCheckedAndOptional) {
  CommandTable table;
  table.add({"quick", Runs::Direct, {{"cancel", ArgType::Cancel}}, [](const Args& a) -> Result<std::string> {
               return std::string(a.cancel("cancel")->cancelled() ? "true" : "false");
             }});
  table.add(cancel_command(table));
  WorkerPool pool;
  Bridge bridge(table, pool);
  EXPECT_EQ(*bridge.call_here("quick", json::object(), none()), "false");
  EXPECT_EQ(*bridge.call_here("quick", json{{"cancel", nullptr}}, none()), "false");
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"quick", json{{"cancel", 7}}, "Invalid argument `cancel` for command `quick`: expected a cancel key"},
      {"quick", json{{"cancel", ""}}, "Invalid argument `cancel` for command `quick`: a cancel key has 1 to 64"},
      {"quick", json{{"cancel", "a b"}}, "Invalid argument `cancel` for command `quick`: a cancel key holds only"},
      {"cancel", json{{"id", std::string(65, 'a')}}, "Invalid argument `id` for command `cancel`: a cancel key has"},
      {"cancel", json::object(), "Invalid argument `id` for command `cancel`: the argument is missing"},
  };
  for (const auto& c : cases) {
    auto r = bridge.call_here(c.command, c.args, none());
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
  }
}

// Closing the application cancels whatever long query still runs, so shutdown does not wait it out.
TEST(Bridge, ShutdownCancelsRunningQueries) {
  CommandTable table;
  std::promise<void> started;
  table.add({"wait", Runs::Task, {{"cancel", ArgType::Cancel}}, [&](const Args& a) -> Result<std::string> {
               std::promise<void> cancelled;
               auto hook = a.cancel("cancel")->on_cancel([&] { cancelled.set_value(); });
               started.set_value();
               cancelled.get_future().wait();
               return fail(std::string(kCancelled));
             }});
  WorkerPool pool;
  Bridge bridge(table, pool);
  std::promise<Result<std::string>> got;
  bridge.call("wait", json{{"cancel", "k"}}, none(), [&](Result<std::string> r) { got.set_value(std::move(r)); });
  started.get_future().wait();
  EXPECT_TRUE(bridge.shutdown(std::chrono::seconds(20)));
  EXPECT_EQ(got.get_future().get().error(), kCancelled);
}

}  // namespace
}  // namespace ibis::bridge
