#pragma once
// Test support for the streaming git commands: a channel that records what it is sent, and a fake
// `git` first on PATH that records its arguments, environment and working folder.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.h"
#include "bridge/command_table.h"
#include "git/runner.h"
#include "testing/temp_dir.h"

namespace ibis::git::test {

class RecordingSink final : public bridge::ChannelSink {
 public:
  // Runs for every message (decoded), on the sending thread; set before the channel is used.
  std::function<void(const std::string&)> on_message;

  void message(std::uint64_t index, std::string json) override {
    const std::string text = nlohmann::json::parse(json).get<std::string>();
    {
      std::lock_guard lock(mutex_);
      indices_.push_back(index);
      messages_.push_back(text);
    }
    if (on_message) on_message(text);
  }
  void end(std::uint64_t count) override {
    std::lock_guard lock(mutex_);
    ended_ = count;
  }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<std::uint64_t> indices() const {
    std::lock_guard lock(mutex_);
    return indices_;
  }
  std::optional<std::uint64_t> ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> indices_;
  std::vector<std::string> messages_;
  std::optional<std::uint64_t> ended_;
};

// A channel with its recording sink, for calling the functions directly.
struct Progress {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  bridge::Channel channel{sink};
  std::vector<std::string> messages() const { return sink->messages(); }
};

// Hands `sink` to every channel argument of one bridge call.
inline bridge::ChannelFactory channels_to(std::shared_ptr<RecordingSink> sink) {
  return [sink](std::string_view, const nlohmann::json*) -> Result<std::shared_ptr<bridge::Channel>> {
    return std::make_shared<bridge::Channel>(sink);
  };
}

// A `git` script first on PATH for the life of the object. Before `body` runs it writes its
// arguments (one a line) to $d/argv, its environment to $d/env and its working folder to $d/pwd,
// where $d is the fake's own folder.
class FakeGit {
 public:
  explicit FakeGit(std::string_view body = "") {
    testing::write_script(dir_ / "git", "d='" + dir_.path().string() +
                                             "'\n"
                                             "printf '%s\\n' \"$@\" > \"$d/argv\"\n"
                                             "env > \"$d/env\"\n"
                                             "pwd -P > \"$d/pwd\"\n" +
                                             std::string(body));
  }

  const std::filesystem::path& dir() const { return dir_.path(); }
  bool ran() const { return std::filesystem::exists(dir_ / "argv"); }

  std::vector<std::string> argv() const { return lines(testing::read_file(dir_ / "argv")); }

  std::optional<std::string> env(std::string_view name) const {
    const std::string prefix = std::string(name) + "=";
    for (const auto& line : lines(testing::read_file(dir_ / "env")))
      if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    return std::nullopt;
  }

  std::filesystem::path pwd() const {
    auto l = lines(testing::read_file(dir_ / "pwd"));
    return l.empty() ? std::filesystem::path() : std::filesystem::path(l.front());
  }

 private:
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  testing::TempDir dir_;
  testing::PathPrefix path_{dir_.path()};
};

inline const std::vector<std::string> kFixedArgs = {"-c", "core.quotepath=false", "-c", "color.ui=false"};
inline const std::string kCredentialKey = "credential.https://github.com.helper=";
inline const std::vector<std::string> kCredentialArgs = {
    "-c", kCredentialKey, "-c",
    kCredentialKey +
        "!f() { test \"$1\" = get && echo username=x-access-token && echo password=$ZEVODAV_TOKEN; }; f"};

inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline NetworkAuth signed_in(std::string token) {
  return {"https://github.com", [token] { return std::optional<std::string>(token); }};
}
inline NetworkAuth signed_out() {
  return {"https://github.com", [] { return std::optional<std::string>(); }};
}

}  // namespace ibis::git::test
