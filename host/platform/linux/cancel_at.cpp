/*
 * A watchdog thread waits until the deadline or until the destructor sets done_; only a timed-out
 * wait cancels the GCancellable, and the destructor joins that thread.
 */
#include "platform/linux/cancel_at.h"

namespace ibis::platform::glib {

CancelAt::CancelAt(GCancellable* cancellable, std::chrono::steady_clock::time_point deadline)
    : thread_([this, cancellable, deadline] {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_until(lock, deadline, [this] { return done_; })) g_cancellable_cancel(cancellable);
      }) {}

CancelAt::~CancelAt() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  finished_.notify_all();
  thread_.join();
}

}  // namespace ibis::platform::glib
