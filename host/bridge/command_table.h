#pragma once
// The command table as data: name, where it runs, its typed arguments and its handler. Handlers are
// plain functions of decoded arguments returning JSON text or one failure text; they know nothing of
// transports.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/channel.h"
#include "base/result.h"

namespace ibis::bridge {

// Text arguments arrive in the escaped form of text::escape_bytes and are handed on as the bytes it
// stands for, so a file name that is not UTF-8 comes back as it was listed. RawText is passed on
// exactly as sent (terminal input, where a NUL is a key press); so is RawTextOrNull (a program's
// standard input, where NUL separates paths and a following "ab.txt" must not read as a byte).
enum class ArgType { Text, U32, U16, Bool, TextList, TextOrNull, Channel, RawText, RawTextOrNull };

struct ArgSpec {
  std::string name;
  ArgType type;
};

// Decoded arguments, looked up by name. Accessing an argument that the command does not declare
// with that type is a programming error (it aborts in tests).
class Args {
 public:
  using Value = std::variant<std::monostate, std::string, std::uint32_t, std::uint16_t, bool,
                             std::vector<std::string>, std::optional<std::string>,
                             std::shared_ptr<Channel>>;

  const std::string& text(std::string_view name) const;
  // A text argument naming a file or folder, read as UTF-8 whatever the system's own encoding.
  std::filesystem::path path(std::string_view name) const;
  std::uint32_t u32(std::string_view name) const;
  std::uint16_t u16(std::string_view name) const;
  bool flag(std::string_view name) const;
  const std::vector<std::string>& list(std::string_view name) const;
  const std::optional<std::string>& text_or_null(std::string_view name) const;
  Channel& channel(std::string_view name) const;
  std::shared_ptr<Channel> channel_ptr(std::string_view name) const;

  void set(std::string name, Value value);
  // Every channel argument, so the bridge can end them when the command ends.
  std::vector<std::shared_ptr<Channel>> channels() const;

 private:
  const Value& get(std::string_view name) const;
  std::vector<std::pair<std::string, Value>> values_;
};

enum class Runs { Direct, Task };

// The JSON text of the result ("null" when there is nothing).
using Handler = std::function<Result<std::string>(const Args&)>;

struct CommandSpec {
  std::string name;
  Runs runs = Runs::Task;
  std::vector<ArgSpec> args;
  Handler handler;
};

class CommandTable {
 public:
  void add(CommandSpec command);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;
  const std::vector<CommandSpec>& commands() const { return commands_; }

  // Run once when the application closes, before waiting for running tasks: each cancels what
  // would otherwise wait on the user (a sign-in waiting for the browser, open terminals).
  void on_close(std::function<void()> hook);
  void close() const;

 private:
  std::vector<CommandSpec> commands_;
  std::vector<std::function<void()>> close_hooks_;
};

// Makes the channel for a channel argument. `value` is the argument's JSON value as the transport
// received it (nullptr when absent); the transport decides what it means.
using ChannelFactory =
    std::function<Result<std::shared_ptr<Channel>>(std::string_view arg, const nlohmann::json* value)>;

// Converts the JSON arguments object to typed arguments. Unknown members are ignored.
Result<Args> decode_args(const CommandSpec& command, const nlohmann::json& args,
                         const ChannelFactory& channels);

// Convenience results: null, or a handler's value written as JSON, or its failure as it is.
inline Result<std::string> json_null() { return std::string("null"); }
Result<std::string> null_or_failure(const Result<void>& result);
Result<std::string> text_or_failure(const Result<std::string>& result);
Result<std::string> list_or_failure(const Result<std::vector<std::string>>& result);
// File and folder names, in the escaped form the page sends back (JsonWriter::path).
Result<std::string> path_or_failure(const Result<std::string>& result);
Result<std::string> path_list_or_failure(const Result<std::vector<std::string>>& result);

}  // namespace ibis::bridge
