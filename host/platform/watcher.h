#pragma once
// Watches a folder and everything under it for changes made by any program. One watcher per open
// repository; where the system cannot watch (a network file system, more folders than it allows),
// start() fails with the reason and the caller falls back to refreshing on focus.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace ibis::platform {

struct WatchEvent {
  // Relative to the root, forward slashes; empty for the root itself.
  std::string path;
  // The root was deleted or moved away: no further events come.
  bool root_gone = false;
};

struct WatchOptions {
  // Folders (relative, forward slashes) not watched, nor anything under them.
  std::vector<std::string> skip;
  // More folders than this and start() fails: watching them would cost more than it saves.
  std::size_t max_folders = 200000;
};

// Called on the watcher's own thread with each batch of changes, in order.
using WatchCallback = std::function<void(std::vector<WatchEvent>)>;

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // How many folders are watched (grows as folders are created).
  virtual std::size_t folders() const = 0;
};

// Starts watching. The callback may run before start() returns and never after the watch is
// destroyed.
Result<std::unique_ptr<FolderWatch>> watch_folder(const std::filesystem::path& root, WatchOptions options,
                                                  WatchCallback on_events);

}  // namespace ibis::platform
