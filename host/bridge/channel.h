#pragma once
// A progress channel: numbers its messages from 0 in the order of the send calls and, when the
// command ends, sends an end marker carrying the count. A sink that can no longer deliver (the page
// went away) simply drops messages; the sender never notices.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ibis::bridge {

class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  // `json` is the encoded message. Called with the channel's lock held, so calls arrive in order.
  virtual void message(std::uint64_t index, std::string json) = 0;
  virtual void end(std::uint64_t count) = 0;
  // Returns once the receiver has room for more (a page that keeps up); at once by default.
  virtual void wait_for_room() {}
};

class Channel {
 public:
  explicit Channel(std::shared_ptr<ChannelSink> sink) : sink_(std::move(sink)) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void send_json(std::string json);       // an encoded JSON value
  void send_string(std::string_view text);  // a JSON string holding `text`
  // Sends the end marker once; later sends are dropped.
  void close();
  std::uint64_t sent() const;
  // For a producer that can wait (a terminal's reader): returns once the receiver has room for more
  // messages. Never call it where waiting would hold up the receiver (the main thread).
  void wait_for_room();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ChannelSink> sink_;
  std::uint64_t next_ = 0;
  bool closed_ = false;
};

}  // namespace ibis::bridge
