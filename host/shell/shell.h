#pragma once
// The window and browser mode: both serve the embedded UI and carry commands to the bridge.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "bridge/services.h"

namespace ibis::shell {

struct WindowOptions {
  bool automation = false;  // let WebKitWebDriver drive the window (tests only)
};

// Opens the window and runs its event loop until it closes. Returns the exit code. When GTK or
// WebKitGTK cannot start, tells the user (a dialog, or standard error without a display) and
// returns non-zero without a window. Sets services.focus_window and services.request_exit.
int run_window(bridge::Bridge& bridge, Services& services, const WindowOptions& options);

// Shows the system's folder dialog and answers with the path (JSON) or null; any thread.
using FolderPicker = std::function<void(const std::string& title, std::function<void(Result<std::string>)> done)>;

struct ServeOptions {
  std::uint16_t port = 0;  // 0: any free port
  FolderPicker pick_folder;  // none: the page asks for a path itself
};

// Browser mode: serves the UI and the commands on 127.0.0.1 until interrupted (SIGINT, SIGTERM)
// or asked to exit. Prints the page's address, with the per-run token, on standard output.
int run_server(bridge::Bridge& bridge, Services& services, const ServeOptions& options);

}  // namespace ibis::shell
