#include "platform/watcher.h"

namespace ibis::platform {

// Not yet on this system: the tabs refresh when the window gains focus.
Result<std::unique_ptr<FolderWatch>> watch_folder(const std::filesystem::path&, WatchOptions, WatchCallback) {
  return fail("watching folders is not available on this system");
}

}  // namespace ibis::platform
