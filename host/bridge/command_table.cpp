#include "bridge/command_table.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/text.h"

namespace ibis::bridge {

namespace {

const char* type_phrase(ArgType type) {
  switch (type) {
    case ArgType::Text:
    case ArgType::RawText: return "a string";
    case ArgType::U32: return "a whole number from 0 to 4294967295";
    case ArgType::U16: return "a whole number from 0 to 65535";
    case ArgType::Bool: return "true or false";
    case ArgType::BoolOrFalse: return "true, false or null";
    case ArgType::TextList: return "a list of strings";
    case ArgType::TextOrNull:
    case ArgType::RawTextOrNull: return "a string or null";
    case ArgType::Channel: return "a channel";
    case ArgType::Cancel: return "a cancel key (a string) or null";
  }
  return "a value";
}

std::string shown(const nlohmann::json& value) {
  std::string s = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (s.size() > 60) {
    // Cut on a character boundary: the message must stay valid UTF-8.
    std::size_t cut = 57;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s = s.substr(0, cut) + "...";
  }
  return s;
}

// The bytes a text argument stands for; a NUL that does not start an escaped byte is refused.
Result<std::string> bytes_of(std::string text) {
  if (text.find('\0') == std::string::npos) return text;
  auto bytes = text::unescape_bytes(text);
  if (!bytes) return fail("a NUL character is allowed only before two hexadecimal digits (an escaped byte)");
  return std::move(*bytes);
}

Result<Args::Value> decode_one(const ArgSpec& arg, const nlohmann::json* value,
                               const ChannelFactory& channels, const std::string& command, Args& out,
                               Cancels* cancels) {
  const auto wrong = [&](const std::string& problem) {
    return fail("Invalid argument `" + arg.name + "` for command `" + command + "`: " + problem);
  };
  if (arg.type == ArgType::Cancel) {
    auto token = std::make_shared<CancelToken>();
    if (!value || value->is_null()) return Args::Value(std::move(token));
    if (!value->is_string()) return wrong(std::string("expected ") + type_phrase(arg.type) + ", got " + shown(*value));
    auto key = value->get<std::string>();
    if (auto checked = check_cancel_key(key); !checked) return wrong(checked.error());
    if (cancels) out.keep(cancels->add(std::move(key), token));
    return Args::Value(std::move(token));
  }
  if (arg.type == ArgType::Channel) {
    if (!channels) return wrong("no channel can be made here");
    auto made = channels(arg.name, value);
    if (!made) return wrong(made.error());
    return Args::Value(std::move(*made));
  }
  if (arg.type == ArgType::BoolOrFalse) {
    if (!value || value->is_null()) return Args::Value(false);
    if (!value->is_boolean()) return wrong(std::string("expected ") + type_phrase(arg.type) + ", got " + shown(*value));
    return Args::Value(value->get<bool>());
  }
  if (arg.type == ArgType::TextOrNull || arg.type == ArgType::RawTextOrNull) {
    if (!value || value->is_null()) return Args::Value(std::optional<std::string>());
    if (!value->is_string()) return wrong(std::string("expected ") + type_phrase(arg.type) + ", got " + shown(*value));
    if (arg.type == ArgType::RawTextOrNull) return Args::Value(std::optional<std::string>(value->get<std::string>()));
    auto bytes = bytes_of(value->get<std::string>());
    if (!bytes) return wrong(bytes.error());
    return Args::Value(std::optional<std::string>(std::move(*bytes)));
  }
  if (!value) return wrong("the argument is missing");
  const auto expected = [&] {
    return wrong(std::string("expected ") + type_phrase(arg.type) + ", got " + shown(*value));
  };
  switch (arg.type) {
    case ArgType::RawText:
      if (!value->is_string()) return expected();
      return Args::Value(value->get<std::string>());
    case ArgType::Text: {
      if (!value->is_string()) return expected();
      auto bytes = bytes_of(value->get<std::string>());
      if (!bytes) return wrong(bytes.error());
      return Args::Value(std::move(*bytes));
    }
    case ArgType::U32:
    case ArgType::U16: {
      // Only JSON integers count: -1 and 2.5 (and 5.0) are not whole unsigned numbers.
      std::uint64_t n = 0;
      if (value->is_number_unsigned()) {
        n = value->get<std::uint64_t>();
      } else if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        n = static_cast<std::uint64_t>(value->get<std::int64_t>());
      } else {
        return expected();
      }
      if (arg.type == ArgType::U32) {
        if (n > 0xFFFFFFFFull) return expected();
        return Args::Value(static_cast<std::uint32_t>(n));
      }
      if (n > 0xFFFFull) return expected();
      return Args::Value(static_cast<std::uint16_t>(n));
    }
    case ArgType::Bool:
      if (!value->is_boolean()) return expected();
      return Args::Value(value->get<bool>());
    case ArgType::TextList: {
      if (!value->is_array()) return expected();
      std::vector<std::string> list;
      list.reserve(value->size());
      for (const auto& item : *value) {
        if (!item.is_string()) return expected();
        auto bytes = bytes_of(item.get<std::string>());
        if (!bytes) return wrong(bytes.error());
        list.push_back(std::move(*bytes));
      }
      return Args::Value(std::move(list));
    }
    default:
      return expected();
  }
}

}  // namespace

const Args::Value& Args::get(std::string_view name) const {
  for (const auto& [n, v] : values_)
    if (n == name) return v;
  std::abort();  // a handler asked for an argument its command does not declare
}

const std::string& Args::text(std::string_view name) const { return std::get<std::string>(get(name)); }
std::filesystem::path Args::path(std::string_view name) const { return utf8_path(text(name)); }
std::uint32_t Args::u32(std::string_view name) const { return std::get<std::uint32_t>(get(name)); }
std::uint16_t Args::u16(std::string_view name) const { return std::get<std::uint16_t>(get(name)); }
bool Args::flag(std::string_view name) const { return std::get<bool>(get(name)); }
const std::vector<std::string>& Args::list(std::string_view name) const {
  return std::get<std::vector<std::string>>(get(name));
}
const std::optional<std::string>& Args::text_or_null(std::string_view name) const {
  return std::get<std::optional<std::string>>(get(name));
}
Channel& Args::channel(std::string_view name) const {
  return *std::get<std::shared_ptr<Channel>>(get(name));
}
std::shared_ptr<Channel> Args::channel_ptr(std::string_view name) const {
  return std::get<std::shared_ptr<Channel>>(get(name));
}
const std::shared_ptr<CancelToken>& Args::cancel(std::string_view name) const {
  return std::get<std::shared_ptr<CancelToken>>(get(name));
}
void Args::keep(Cancels::Entry entry) { entries_.push_back(std::move(entry)); }

void Args::set(std::string name, Value value) { values_.emplace_back(std::move(name), std::move(value)); }

std::vector<std::shared_ptr<Channel>> Args::channels() const {
  std::vector<std::shared_ptr<Channel>> out;
  for (const auto& [n, v] : values_)
    if (const auto* c = std::get_if<std::shared_ptr<Channel>>(&v)) out.push_back(*c);
  return out;
}

void CommandTable::add(CommandSpec command) { commands_.push_back(std::move(command)); }

void CommandTable::wrap(const std::function<Handler(const CommandSpec&)>& wrapper) {
  for (auto& c : commands_) c.handler = wrapper(c);
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

void CommandTable::on_close(std::function<void()> hook) { close_hooks_.push_back(std::move(hook)); }

void CommandTable::close() const {
  for (const auto& hook : close_hooks_) hook();
}

CommandSpec cancel_command(const CommandTable& table) {
  return {"cancel", Runs::Direct, {{"id", ArgType::Text}},
          [cancels = table.cancels_ptr()](const Args& args) -> Result<std::string> {
            if (auto checked = check_cancel_key(args.text("id")); !checked)
              return fail("Invalid argument `id` for command `cancel`: " + checked.error());
            cancels->cancel(args.text("id"));
            return json_null();
          }};
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& c : commands_) out.push_back(c.name);
  return out;
}

Result<std::string> null_or_failure(const Result<void>& result) {
  if (!result) return result.failure();
  return json_null();
}

Result<std::string> text_or_failure(const Result<std::string>& result) {
  if (!result) return result.failure();
  return text::json_string(*result);
}

Result<std::string> list_or_failure(const Result<std::vector<std::string>>& result) {
  if (!result) return result.failure();
  JsonWriter w;
  w.string_array(*result);
  return w.take();
}

Result<std::string> bytes_or_failure(const Result<std::string>& result) {
  if (!result) return result.failure();
  std::string out;
  out.reserve(result->size() + 16);
  text::append_json_bytes(out, *result);
  return out;
}

Result<std::string> path_or_failure(const Result<std::string>& result) {
  if (!result) return result.failure();
  JsonWriter w;
  w.path(*result);
  return w.take();
}

Result<std::string> path_list_or_failure(const Result<std::vector<std::string>>& result) {
  if (!result) return result.failure();
  JsonWriter w;
  w.begin_array();
  for (const auto& p : *result) w.path(p);
  w.end_array();
  return w.take();
}

Result<Args> decode_args(const CommandSpec& command, const nlohmann::json& args,
                         const ChannelFactory& channels, Cancels* cancels) {
  if (!args.is_null() && !args.is_object())
    return fail("Invalid arguments for command `" + command.name + "`: expected a JSON object");
  Args out;
  for (const auto& arg : command.args) {
    const nlohmann::json* value = nullptr;
    if (args.is_object()) {
      auto it = args.find(arg.name);
      if (it != args.end()) value = &*it;
    }
    auto decoded = decode_one(arg, value, channels, command.name, out, cancels);
    if (!decoded) return decoded.failure();
    out.set(arg.name, std::move(*decoded));
  }
  return out;
}

}  // namespace ibis::bridge
