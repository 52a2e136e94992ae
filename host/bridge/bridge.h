#pragma once
// Dispatches one command call: looks the name up, decodes the arguments, runs the handler directly
// or on the worker pool, ends the command's channels, and replies exactly once.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "bridge/command_table.h"
#include "base/result.h"
#include "bridge/worker_pool.h"

namespace ibis::bridge {

using Reply = std::function<void(Result<std::string>)>;

class Bridge {
 public:
  Bridge(const CommandTable& table, WorkerPool& pool) : table_(table), pool_(pool) {}

  // `reply` runs on the calling thread for direct commands and for rejected calls, on a worker
  // thread for tasks.
  void call(std::string_view name, const nlohmann::json& args, const ChannelFactory& channels,
            Reply reply);

  // Runs the command on the calling thread, whatever its kind (for --call and tests).
  Result<std::string> call_here(std::string_view name, const nlohmann::json& args,
                                const ChannelFactory& channels) const;

  const CommandTable& table() const { return table_; }

 private:
  const CommandTable& table_;
  WorkerPool& pool_;
};

// Runs a handler; an escaping exception becomes a failure text instead of crossing the bridge.
Result<std::string> run_handler(const CommandSpec& command, const Args& args);

}  // namespace ibis::bridge
