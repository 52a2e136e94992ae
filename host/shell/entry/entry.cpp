// The window and browser mode live in a module of their own, loaded only when they are wanted: the
// GTK and WebKitGTK libraries take far longer to load than a `--call` takes to run.
#include "shell/entry.h"
#include "shell/shell.h"

extern "C" {

int ibis_shell_run_window(ibis::bridge::Bridge* bridge, ibis::Services* services,
                          const ibis::shell::WindowOptions* options) {
  return ibis::shell::run_window(*bridge, *services, *options);
}

int ibis_shell_run_server(ibis::bridge::Bridge* bridge, ibis::Services* services,
                          const ibis::shell::ServeOptions* options) {
  return ibis::shell::run_server(*bridge, *services, *options);
}

}
