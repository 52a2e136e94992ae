/*
 * Records channel traffic under one mutex and wakes waiters through one condition variable on
 * every message and on the channel's end. message stores the index and text, then runs on_message
 * after releasing the lock, so the callback can read the sink without deadlocking. Readers get
 * copies, while wait_until tests its predicate on the live vector under the lock.
 */
#include "testing/recording_channel.h"

#include <nlohmann/json.hpp>

namespace ibis::testing {

void RecordingSink::message(std::uint64_t index, std::string json) {
  {
    std::lock_guard lock(mutex_);
    indices_.push_back(index);
    messages_.push_back(json);
    changed_.notify_all();
  }
  if (on_message) on_message(json);
}

void RecordingSink::end(std::uint64_t count) {
  std::lock_guard lock(mutex_);
  ended_ = count;
  changed_.notify_all();
}

std::vector<std::string> RecordingSink::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> RecordingSink::texts() const {
  std::vector<std::string> out;
  // Throws when any message is not a JSON string.
  for (const auto& m : messages()) out.push_back(nlohmann::json::parse(m).get<std::string>());
  return out;
}

std::vector<std::uint64_t> RecordingSink::indices() const {
  std::lock_guard lock(mutex_);
  return indices_;
}

std::optional<std::uint64_t> RecordingSink::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::string RecordingSink::last() const {
  std::lock_guard lock(mutex_);
  return messages_.empty() ? std::string() : messages_.back();
}

bool RecordingSink::wait_until(const std::function<bool(const std::vector<std::string>&)>& done,
                               std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked before the first wait and again after every notification. False means
  // the limit passed while it still failed.
  return changed_.wait_for(lock, limit, [&] { return done(messages_); });
}

bridge::ChannelFactory channels_to(std::shared_ptr<RecordingSink> sink) {
  // The lambda holds its own copy of the pointer, so the sink lives as long as the factory does.
  return [sink](std::string_view, const nlohmann::json*) -> Result<std::shared_ptr<bridge::Channel>> {
    return std::make_shared<bridge::Channel>(sink);
  };
}

}  // namespace ibis::testing
