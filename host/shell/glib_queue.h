#pragma once
// The main queue of the window and of libsoup's server: drained from the GLib main loop.
#include <glib.h>

#include <memory>

#include "shell/main_queue.h"

namespace ibis::shell {

// `context` is the main loop's context (nullptr: the default one).
std::shared_ptr<MainQueue> glib_main_queue(MainQueue::Drain drain, GMainContext* context = nullptr);

}  // namespace ibis::shell
