#pragma once
// Cancels a GCancellable at a deadline unless destroyed first: GLib's blocking calls (connecting,
// authenticating, the secret store) have no time-out of their own.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ibis::platform::glib {

class CancelAt {
 public:
  // `cancellable` must outlive this watchdog.
  CancelAt(GCancellable* cancellable, std::chrono::steady_clock::time_point deadline);
  ~CancelAt();  // stops the watchdog without cancelling
  CancelAt(const CancelAt&) = delete;
  CancelAt& operator=(const CancelAt&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace ibis::platform::glib
