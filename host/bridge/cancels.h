#pragma once
// The long commands that can be stopped from the page, by the key the page gave them. A command
// declares an argument of type ArgType::Cancel; the page sends a key of its choosing there and may
// later call `cancel {id: key}`, which cancels the command's token (its git ends at once) and makes
// the command fail with kCancelled. A key that names nothing running (the command already ended)
// is no error: cancelling is always allowed to come late.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/cancel.h"
#include "base/result.h"

namespace ibis::bridge {

class Cancels : public std::enable_shared_from_this<Cancels> {
 public:
  // Keeps `token` findable by `key` until the returned handle goes.
  class Entry {
   public:
    Entry() = default;
    Entry(std::weak_ptr<Cancels> owner, std::string key, std::uint64_t id)
        : owner_(std::move(owner)), key_(std::move(key)), id_(id) {}
    Entry(Entry&&) noexcept = default;
    Entry& operator=(Entry&&) noexcept = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();

   private:
    std::weak_ptr<Cancels> owner_;
    std::string key_;
    std::uint64_t id_ = 0;
  };

  [[nodiscard]] Entry add(std::string key, std::shared_ptr<CancelToken> token);
  // Cancels every running command registered under `key`; how many there were.
  std::size_t cancel(std::string_view key);
  // Cancels everything still running (the application is closing).
  void cancel_all();
  std::size_t size() const;

 private:
  friend class Entry;
  void remove(const std::string& key, std::uint64_t id);

  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::unordered_multimap<std::string, std::pair<std::uint64_t, std::weak_ptr<CancelToken>>> running_;
};

// A cancel key as the page sends it: 1 to 64 characters from [A-Za-z0-9._-].
Result<void> check_cancel_key(std::string_view key);

}  // namespace ibis::bridge
