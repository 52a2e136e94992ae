// The command-argument decoder: any JSON the page can send, against commands declaring every
// argument type. A call is either decoded into values of the declared types or rejected with a
// text that names the argument and the command; nothing in between.
#include <memory>
#include <vector>

#include "bridge/command_table.h"
#include "fuzz.h"

namespace {

using namespace ibis;
using bridge::ArgType;

const std::vector<bridge::CommandSpec>& commands() {
  static const std::vector<bridge::CommandSpec> specs = [] {
    const auto none = [](const bridge::Args&) { return bridge::json_null(); };
    std::vector<bridge::CommandSpec> out;
    out.push_back({"log", bridge::Runs::Task, {{"repo", ArgType::Text}, {"limit", ArgType::U32}, {"skip", ArgType::U32}}, none});
    out.push_back({"git_action", bridge::Runs::Task,
                   {{"repo", ArgType::Text}, {"args", ArgType::TextList}, {"stdin", ArgType::RawTextOrNull},
                    {"progress", ArgType::Channel}},
                   none});
    out.push_back({"terminal_open", bridge::Runs::Task,
                   {{"id", ArgType::U32}, {"cwd", ArgType::Text}, {"cols", ArgType::U16}, {"rows", ArgType::U16},
                    {"output", ArgType::Channel}},
                   none});
    out.push_back({"file_diff", bridge::Runs::Task,
                   {{"repo", ArgType::Text}, {"path", ArgType::Text}, {"staged", ArgType::Bool}, {"untracked", ArgType::Bool}},
                   none});
    out.push_back({"terminal_write", bridge::Runs::Direct, {{"id", ArgType::U32}, {"data", ArgType::RawText}}, none});
    out.push_back({"launch_path", bridge::Runs::Direct, {}, none});
    return out;
  }();
  return specs;
}

// Channels as the transports make them: only {"__channel__": n} is one.
Result<std::shared_ptr<bridge::Channel>> make_channel(std::string_view, const nlohmann::json* value) {
  if (!value) return fail("the argument is missing");
  if (!value->is_object() || !value->contains("__channel__")) return fail("expected a channel");
  return std::make_shared<bridge::Channel>(nullptr);
}

bool holds(const bridge::Args& args, const bridge::ArgSpec& arg) {
  switch (arg.type) {
    case ArgType::Text:
    case ArgType::RawText: (void)args.text(arg.name); return true;
    case ArgType::U32: (void)args.u32(arg.name); return true;
    case ArgType::U16: (void)args.u16(arg.name); return true;
    case ArgType::Bool: (void)args.flag(arg.name); return true;
    case ArgType::TextList: (void)args.list(arg.name); return true;
    case ArgType::TextOrNull:
    case ArgType::RawTextOrNull: (void)args.text_or_null(arg.name); return true;
    case ArgType::Channel: return args.channel_ptr(arg.name) != nullptr;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json = nlohmann::json::parse(fuzz::bytes(data, size), nullptr, false);
  if (json.is_discarded()) return 0;
  for (const auto& command : commands()) {
    auto decoded = bridge::decode_args(command, json, make_channel);
    if (decoded) {
      // Every declared argument is there with its declared type (a wrong one aborts).
      for (const auto& arg : command.args) FUZZ_CHECK(holds(*decoded, arg));
      FUZZ_CHECK(decoded->channels().size() <= command.args.size());
    } else {
      const std::string& text = decoded.error();
      FUZZ_CHECK(text::is_valid_utf8(text));
      FUZZ_CHECK(text.find("`" + command.name + "`") != std::string::npos);
      FUZZ_CHECK(text.size() < 400);  // the value is shown shortened, never whole
    }
  }
  return 0;
}
