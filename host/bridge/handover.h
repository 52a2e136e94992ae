#pragma once
// Folders a later start of the program handed to this one while it runs (on Windows a second start
// passes its folder on and ends), waiting for the page to open them as tabs.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "base/cancel.h"

namespace ibis::bridge {

class Handover {
 public:
  // Any thread.
  void push(std::string path);
  // The next folder, waiting for one; nothing once closed, or once `cancel` is cancelled.
  std::optional<std::string> next(CancelToken& cancel);
  // Ends every wait for good (the application closes).
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> paths_;
  bool closed_ = false;
};

}  // namespace ibis::bridge
