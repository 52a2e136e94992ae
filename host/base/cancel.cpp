#include "base/cancel.h"

#include <algorithm>

namespace ibis {

void CancelToken::cancel() {
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  for (auto& [id, hook] : hooks_) hook();
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

CancelToken::Hook CancelToken::on_cancel(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  if (cancelled_) {
    hook();
    return {};
  }
  const std::uint64_t id = next_id_++;
  hooks_.emplace_back(id, std::move(hook));
  return Hook(this, id);
}

CancelToken::Hook& CancelToken::Hook::operator=(Hook&& other) noexcept {
  if (this != &other) {
    release();
    token_ = other.token_;
    id_ = other.id_;
    other.token_ = nullptr;
  }
  return *this;
}

void CancelToken::Hook::release() {
  if (!token_) return;
  std::lock_guard lock(token_->mutex_);
  auto& hooks = token_->hooks_;
  hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [this](const auto& h) { return h.first == id_; }),
              hooks.end());
  token_ = nullptr;
}

}  // namespace ibis
