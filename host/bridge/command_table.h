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

#include "base/cancel.h"
#include "base/result.h"
#include "bridge/cancels.h"
#include "bridge/channel.h"

namespace ibis::bridge {

// Text arguments arrive in the escaped form of text::escape_bytes and are handed on as the bytes it
// stands for, so a file name that is not UTF-8 comes back as it was listed. RawText is passed on
// exactly as sent (terminal input, where a NUL is a key press); so is RawTextOrNull (a program's
// standard input, where NUL separates paths and a following "ab.txt" must not read as a byte).
// Cancel is the page's key for stopping the command (see bridge/cancels.h): a string, or absent
// or null for a run nobody can stop; the handler gets a CancelToken either way. BoolOrFalse is a flag
// added to a command later: absent or null reads as false, so older callers keep working.
enum class ArgType { Text, U32, U16, Bool, TextList, TextOrNull, Channel, RawText, RawTextOrNull, Cancel, BoolOrFalse };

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
                             std::shared_ptr<Channel>, std::shared_ptr<CancelToken>>;

  Args() = default;
  Args(Args&&) noexcept = default;
  Args& operator=(Args&&) noexcept = default;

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
  // The token a Cancel argument stands for (shared: a helper thread may hold it longer).
  const std::shared_ptr<CancelToken>& cancel(std::string_view name) const;

  void set(std::string name, Value value);
  // Every channel argument, so the bridge can end them when the command ends.
  std::vector<std::shared_ptr<Channel>> channels() const;
  // Keeps a Cancel argument's key findable while the command runs.
  void keep(Cancels::Entry entry);
  // The command has ended: its cancel keys no longer name it.
  void forget_cancel_keys() { entries_.clear(); }

 private:
  const Value& get(std::string_view name) const;
  std::vector<std::pair<std::string, Value>> values_;
  std::vector<Cancels::Entry> entries_;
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
  // Replaces each command's handler by what `wrapper` makes of the command (its old handler inside).
  void wrap(const std::function<Handler(const CommandSpec&)>& wrapper);

  // Run once when the application closes, before waiting for running tasks: each cancels what
  // would otherwise wait on the user (a sign-in waiting for the browser, open terminals).
  void on_close(std::function<void()> hook);
  void close() const;

  // The running commands that can be stopped by key; shared by copies of the table.
  Cancels& cancels() const { return *cancels_; }
  const std::shared_ptr<Cancels>& cancels_ptr() const { return cancels_; }

 private:
  std::vector<CommandSpec> commands_;
  std::vector<std::function<void()>> close_hooks_;
  std::shared_ptr<Cancels> cancels_ = std::make_shared<Cancels>();
};

// `cancel {id}`: stops the running commands the page gave the key `id`; null whether or not one
// was still running. Direct, so it never waits behind the work it stops.
CommandSpec cancel_command(const CommandTable& table);

// Makes the channel for a channel argument. `value` is the argument's JSON value as the transport
// received it (nullptr when absent); the transport decides what it means.
using ChannelFactory =
    std::function<Result<std::shared_ptr<Channel>>(std::string_view arg, const nlohmann::json* value)>;

// Converts the JSON arguments object to typed arguments. Unknown members are ignored. A Cancel
// argument's key is entered in `cancels` (when given) for as long as the Args keep it.
Result<Args> decode_args(const CommandSpec& command, const nlohmann::json& args,
                         const ChannelFactory& channels, Cancels* cancels = nullptr);

// Convenience results: null, or a handler's value written as JSON, or its failure as it is.
inline Result<std::string> json_null() { return std::string("null"); }
Result<std::string> null_or_failure(const Result<void>& result);
Result<std::string> text_or_failure(const Result<std::string>& result);
Result<std::string> list_or_failure(const Result<std::vector<std::string>>& result);
// File and folder names, in the escaped form the page sends back (JsonWriter::path).
Result<std::string> path_or_failure(const Result<std::string>& result);
Result<std::string> path_list_or_failure(const Result<std::vector<std::string>>& result);
// Bytes that must come back unchanged (a diff the page rebuilds patches from), escaped the same way.
Result<std::string> bytes_or_failure(const Result<std::string>& result);

}  // namespace ibis::bridge
