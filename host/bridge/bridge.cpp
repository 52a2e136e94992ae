#include "bridge/bridge.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace ibis::bridge {

namespace {

Result<std::string> unknown(std::string_view name) {
  return fail("Unknown command: " + std::string(name));
}

void end_channels(const Args& args) {
  for (const auto& c : args.channels()) c->close();
}

}  // namespace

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
  const CommandSpec* command = table_.find(name);
  if (!command) return reply(unknown(name));
  auto decoded = decode_args(*command, args, channels);
  if (!decoded) return reply(decoded.failure());
  if (command->runs == Runs::Direct) {
    auto result = run_handler(*command, *decoded);
    end_channels(*decoded);
    return reply(std::move(result));
  }
  pool_.submit([command, a = std::move(*decoded), reply = std::move(reply)]() mutable {
    auto result = run_handler(*command, a);
    end_channels(a);
    reply(std::move(result));
  });
}

Result<std::string> Bridge::call_here(std::string_view name, const nlohmann::json& args,
                                      const ChannelFactory& channels) const {
  const CommandSpec* command = table_.find(name);
  if (!command) return unknown(name);
  auto decoded = decode_args(*command, args, channels);
  if (!decoded) return decoded.failure();
  auto result = run_handler(*command, *decoded);
  end_channels(*decoded);
  return result;
}

}  // namespace ibis::bridge
