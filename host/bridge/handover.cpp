/*
 * Queues folder paths under one mutex: push appends and wakes waiters, next blocks for a path, a
 * close or a cancel, and close turns away later pushes.
 */
#include "bridge/handover.h"

namespace ibis::bridge {

void Handover::push(std::string path) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    paths_.push_back(std::move(path));
  }
  changed_.notify_all();
}

std::optional<std::string> Handover::next(CancelToken& cancel) {
  bool stop = false;
  // Stop is set under the mutex, so the wake cannot slip in between the predicate check and the
  // wait.
  auto hook = cancel.on_cancel([this, &stop] {
    {
      std::lock_guard lock(mutex_);
      stop = true;
    }
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || stop || !paths_.empty(); });
  // Close or cancel wins even while paths are queued; those are not returned.
  if (closed_ || stop) return std::nullopt;
  std::string path = std::move(paths_.front());
  paths_.pop_front();
  return path;
}

void Handover::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace ibis::bridge
