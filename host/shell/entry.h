#pragma once
// Entry points of the shell module (ibis-git-shell.so, carried within the executable on Linux).
#include "bridge/bridge.h"
#include "bridge/services.h"
#include "shell/shell.h"

extern "C" {
using IbisShellRunWindow = int (*)(ibis::bridge::Bridge*, ibis::Services*, const ibis::shell::WindowOptions*);
using IbisShellRunServer = int (*)(ibis::bridge::Bridge*, ibis::Services*, const ibis::shell::ServeOptions*);
int ibis_shell_run_window(ibis::bridge::Bridge* bridge, ibis::Services* services,
                          const ibis::shell::WindowOptions* options);
int ibis_shell_run_server(ibis::bridge::Bridge* bridge, ibis::Services* services,
                          const ibis::shell::ServeOptions* options);
}

namespace ibis::shell {
inline constexpr const char* kModuleName = "ibis-git-shell";  // the file name comes from platform/
}
