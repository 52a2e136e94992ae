#pragma once
// The window on Windows: the UI served on loopback as browser mode serves it, shown as an app
// window of the system's Chromium-based browser. A WebView2 window can take this entry's place.
#include "bridge/bridge.h"
#include "bridge/services.h"
#include "shell/shell.h"

namespace ibis::shell {

// Runs until the browser's window (its whole process tree) has gone, or the host is asked to exit;
// the window goes with the host. Without Edge or Chrome the page opens in the default browser and
// the program lives as long as its console.
int run_app_window(bridge::Bridge& bridge, Services& services, const WindowOptions& options);

// The system's folder dialog for the page, in the window and in browser mode alike.
FolderPicker system_folder_picker();

}  // namespace ibis::shell
