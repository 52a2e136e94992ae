#include "bridge/cancels.h"

#include <vector>

namespace ibis::bridge {

Cancels::Entry::~Entry() {
  if (auto owner = owner_.lock()) owner->remove(key_, id_);
}

Cancels::Entry Cancels::add(std::string key, std::shared_ptr<CancelToken> token) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  running_.emplace(key, std::make_pair(id, std::weak_ptr<CancelToken>(token)));
  return Entry(weak_from_this(), std::move(key), id);
}

void Cancels::remove(const std::string& key, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto [first, last] = running_.equal_range(key);
  for (auto it = first; it != last; ++it) {
    if (it->second.first == id) {
      running_.erase(it);
      return;
    }
  }
}

std::size_t Cancels::cancel(std::string_view key) {
  std::vector<std::shared_ptr<CancelToken>> tokens;
  {
    std::lock_guard lock(mutex_);
    auto [first, last] = running_.equal_range(std::string(key));
    for (auto it = first; it != last; ++it)
      if (auto token = it->second.second.lock()) tokens.push_back(std::move(token));
  }
  // Outside the lock: a token's hooks end processes and may take a while.
  for (const auto& token : tokens) token->cancel();
  return tokens.size();
}

void Cancels::cancel_all() {
  std::vector<std::shared_ptr<CancelToken>> tokens;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : running_)
      if (auto token = entry.second.lock()) tokens.push_back(std::move(token));
  }
  for (const auto& token : tokens) token->cancel();
}

std::size_t Cancels::size() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

Result<void> check_cancel_key(std::string_view key) {
  if (key.empty() || key.size() > 64) return fail("a cancel key has 1 to 64 characters");
  for (const char c : key) {
    const bool fine = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    if (!fine) return fail("a cancel key holds only letters, digits, '.', '_' and '-'");
  }
  return {};
}

}  // namespace ibis::bridge
