#pragma once
// Test support: the far end of a channel that keeps everything it is sent, for commands called
// directly, through a bridge or through the whole host.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/channel.h"
#include "bridge/command_table.h"

namespace ibis::testing {

class RecordingSink final : public bridge::ChannelSink {
 public:
  // Runs for every message (its JSON text) on the sending thread; set before the channel is used.
  std::function<void(const std::string&)> on_message;

  void message(std::uint64_t index, std::string json) override;
  void end(std::uint64_t count) override;

  // Every message's JSON text, in order.
  std::vector<std::string> messages() const;
  // Every message read as a JSON string (progress lines); throws when one is not.
  std::vector<std::string> texts() const;
  std::vector<std::uint64_t> indices() const;
  // The message count the channel ended with; none while it is open.
  std::optional<std::uint64_t> ended() const;
  // The last message's JSON text, empty before the first.
  std::string last() const;

  // Waits, at most `limit`, until `done` holds for the messages so far; whether it came to hold.
  bool wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::uint64_t> indices_;
  std::vector<std::string> messages_;
  std::optional<std::uint64_t> ended_;
};

// A channel with its recording end, for calling the functions that take a channel directly.
struct RecordingChannel {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  bridge::Channel channel{sink};
  std::vector<std::string> texts() const { return sink->texts(); }
};

// Hands `sink` to every channel argument of one bridge call.
bridge::ChannelFactory channels_to(std::shared_ptr<RecordingSink> sink);

}  // namespace ibis::testing
