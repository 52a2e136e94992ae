#include "platform/pty.h"

namespace ibis::platform {

// The same on every system: a child nobody waited for is ended and collected.
PtyProcess::~PtyProcess() {
  bool collected;
  {
    std::lock_guard lock(mutex_);
    collected = collected_;
  }
  if (!collected) {
    terminate();
    wait();
  }
}

}  // namespace ibis::platform
