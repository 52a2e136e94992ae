#include "bridge/bridge.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace ibis::bridge {

namespace {

Result<std::string> unknown(std::string_view name) {
  return fail("Unknown command: " + std::string(name));
}

// The command has ended: its channels send their end markers and its cancel keys are let go.
void end_channels(Args& args) {
  for (const auto& c : args.channels()) c->close();
  args.forget_cancel_keys();
}

}  // namespace

Bridge::Bridge(std::shared_ptr<const CommandTable> table, WorkerPool& pool) : table_(std::move(table)), pool_(pool) {}

Bridge::Bridge(const CommandTable& table, WorkerPool& pool)
    : table_(std::shared_ptr<const CommandTable>(&table, [](const CommandTable*) {})), pool_(pool) {}

Result<std::string> run_handler(const CommandSpec& command, const Args& args) {
  try {
    return command.handler(args);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  } catch (...) {
    return fail("Internal error in " + command.name);
  }
}

void Bridge::call(std::string_view name, const nlohmann::json& args, const ChannelFactory& channels,
                  Reply reply) {
  if (closing_.load()) return reply(fail(std::string(kClosing)));
  const CommandSpec* command = table_->find(name);
  if (!command) return reply(unknown(name));
  auto decoded = decode_args(*command, args, channels, &table_->cancels());
  if (!decoded) return reply(decoded.failure());
  if (command->runs == Runs::Direct) {
    auto result = run_handler(*command, *decoded);
    end_channels(*decoded);
    return reply(std::move(result));
  }
  // The reply is shared with the task, so it can still answer when the task never starts.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  auto decoded_args = std::make_shared<Args>(std::move(*decoded));
  auto submitted = pool_.submit([table = table_, command, decoded_args, shared_reply] {
    auto result = run_handler(*command, *decoded_args);
    end_channels(*decoded_args);
    (*shared_reply)(std::move(result));
  });
  if (!submitted) {
    end_channels(*decoded_args);
    (*shared_reply)(submitted.failure());
  }
}

Result<std::string> Bridge::call_here(std::string_view name, const nlohmann::json& args,
                                      const ChannelFactory& channels) const {
  if (closing_.load()) return fail(std::string(kClosing));
  const CommandSpec* command = table_->find(name);
  if (!command) return unknown(name);
  auto decoded = decode_args(*command, args, channels, &table_->cancels());
  if (!decoded) return decoded.failure();
  auto result = run_handler(*command, *decoded);
  end_channels(*decoded);
  return result;
}

bool Bridge::shutdown(std::chrono::milliseconds grace) {
  if (!closing_.exchange(true)) {
    table_->close();
    // Searches and other long queries end now rather than run out the grace.
    table_->cancels().cancel_all();
  }
  return pool_.wait_idle(grace);
}

}  // namespace ibis::bridge
