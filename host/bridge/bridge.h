#pragma once
// Dispatches one command call: looks the name up, decodes the arguments, runs the handler directly
// or on the worker pool, ends the command's channels, and replies exactly once.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/command_table.h"
#include "bridge/worker_pool.h"

namespace ibis::bridge {

using Reply = std::function<void(Result<std::string>)>;

// What a call gets once the bridge has begun to shut down.
inline constexpr std::string_view kClosing = "Ibis Git is closing";

class Bridge {
 public:
  // Every running task holds a share of `table` (and of whatever the table's owner keeps beside
  // it), so a task that outlives the bridge never uses freed memory.
  Bridge(std::shared_ptr<const CommandTable> table, WorkerPool& pool);
  // For tests: the caller keeps `table` alive until every task has ended.
  Bridge(const CommandTable& table, WorkerPool& pool);

  // `reply` runs on the calling thread for direct commands and for rejected calls, on a worker
  // thread for tasks.
  void call(std::string_view name, const nlohmann::json& args, const ChannelFactory& channels,
            Reply reply);

  // Runs the command on the calling thread, whatever its kind (for --call and tests).
  Result<std::string> call_here(std::string_view name, const nlohmann::json& args,
                                const ChannelFactory& channels) const;

  // The end of the bridge's work: later calls are refused with kClosing, the table's close hooks
  // cancel what waits on the user (a sign-in, open terminals), and running tasks get up to `grace`
  // to end. True when none is left; one still running (a clone) keeps its share of the table and
  // ends on its own.
  bool shutdown(std::chrono::milliseconds grace);

  const CommandTable& table() const { return *table_; }

 private:
  std::shared_ptr<const CommandTable> table_;
  WorkerPool& pool_;
  std::atomic<bool> closing_{false};
};

// Runs a handler; an escaping exception becomes a failure text instead of crossing the bridge.
Result<std::string> run_handler(const CommandSpec& command, const Args& args);

}  // namespace ibis::bridge
