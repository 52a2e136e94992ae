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

std::uint64_t Channel::sent() const {
  std::lock_guard lock(mutex_);
  return next_;
}

}  // namespace ibis::bridge
