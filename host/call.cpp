/*
 * Runs one bridge command from the command line. It parses the JSON arguments and gives every
 * channel a sink that writes JSON lines to standard error. Then it prints the result on standard
 * output, or the failure on standard error.
 */
#include "call.h"

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/text.h"

namespace ibis {

namespace {

std::mutex stderr_mutex;  // lines of several channels must not interleave

class StderrSink final : public bridge::ChannelSink {
 public:
  explicit StderrSink(std::string name) : name_(std::move(name)) {}
  void message(std::uint64_t index, std::string json) override {
    std::string line = "{\"channel\":";
    text::append_json_string(line, name_);
    // The message is already JSON, so it goes in unquoted and only the name is escaped. For
    // example, index 3 on "progress" gives {"channel":"progress","index":3,"message":...}.
    line += ",\"index\":" + std::to_string(index) + ",\"message\":" + json + "}\n";
    std::lock_guard lock(stderr_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  void end(std::uint64_t) override {}

 private:
  std::string name_;
};

}  // namespace

int call_command(const bridge::Bridge& bridge, const std::string& name, const std::string& json_args) {
  nlohmann::json args = nlohmann::json::object();
  // Empty arguments stand for an empty object. With exceptions off, bad JSON comes back discarded
  // instead of throwing.
  if (!json_args.empty()) {
    args = nlohmann::json::parse(json_args, nullptr, false);
    if (args.is_discarded()) {
      std::fprintf(stderr, "The arguments are not valid JSON\n");
      return 1;
    }
  }
  // The channel argument's text becomes the sink's name, and the second parameter is ignored.
  const bridge::ChannelFactory channels = [](std::string_view arg, const nlohmann::json*)
      -> Result<std::shared_ptr<bridge::Channel>> {
    return std::make_shared<bridge::Channel>(std::make_shared<StderrSink>(std::string(arg)));
  };
  auto result = bridge.call_here(name, args, channels);
  if (!result) {
    std::lock_guard lock(stderr_mutex);
    std::fwrite(result.error().data(), 1, result.error().size(), stderr);
    std::fputc('\n', stderr);
    return 1;
  }
  std::fwrite(result->data(), 1, result->size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace ibis
