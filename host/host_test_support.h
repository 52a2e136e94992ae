#pragma once
// Test support for suites that drive the whole host: the real command table behind a bridge, calls
// by name with JSON arguments, and channels that record what they were sent.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "bridge/bridge.h"
#include "testing/recording_channel.h"

namespace ibis::testing {

// A size this process's status reports ("VmRSS:" now, "VmHWM:" the most so far), in bytes.
inline std::size_t status_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
  return 0;
}

class Host {
 public:
  // `services` as the program builds them, with no GitHub token unless a test reads the store.
  explicit Host(Services services = no_token_services())
      : services_(std::move(services)), table_(make_command_table(services_)), bridge_(table_, pool_) {}

  static Services no_token_services() {
    Services s;
    s.network_auth.github_origin = "https://github.com";
    return s;
  }

  // The JSON result, or the failure text.
  Result<nlohmann::json> call(const std::string& name, const nlohmann::json& args) {
    const bridge::ChannelFactory channels = [this](std::string_view, const nlohmann::json*)
        -> Result<std::shared_ptr<bridge::Channel>> {
      auto sink = std::make_shared<RecordingSink>();
      sinks_.push_back(sink);
      return std::make_shared<bridge::Channel>(sink);
    };
    auto r = bridge_.call_here(name, args, channels);
    if (!r) return r.failure();
    return nlohmann::json::parse(*r);
  }

  // What every channel of every call so far was sent, in order.
  std::vector<std::string> channel_messages() const {
    std::vector<std::string> out;
    for (const auto& s : sinks_)
      for (auto& m : s->messages()) out.push_back(std::move(m));
    return out;
  }

  Services& services() { return services_; }

 private:
  Services services_;
  bridge::CommandTable table_;
  bridge::WorkerPool pool_;
  bridge::Bridge bridge_;
  std::vector<std::shared_ptr<RecordingSink>> sinks_;
};

}  // namespace ibis::testing
