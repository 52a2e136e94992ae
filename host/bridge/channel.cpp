#include "bridge/channel.h"

#include "base/text.h"

namespace ibis::bridge {

void Channel::send_json(std::string json) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  const std::uint64_t index = next_++;
  if (sink_) sink_->message(index, std::move(json));
}

void Channel::send_string(std::string_view text) { send_json(text::json_string(text)); }

void Channel::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  if (sink_) sink_->end(next_);
}

void Channel::wait_for_room() {
  std::shared_ptr<ChannelSink> sink;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || !sink_) return;
    sink = sink_;
  }
  // Without the lock: the end marker must not wait behind a producer that waits.
  sink->wait_for_room();
}

std::uint64_t Channel::sent() const {
  std::lock_guard lock(mutex_);
  return next_;
}

}  // namespace ibis::bridge
