/*
 * Opening the window only prints a version line and returns 0; browser mode refuses on standard
 * error, returning 1.
 */
#include "shell/shell.h"

#include <cstdio>

namespace ibis::shell {

int run_window(bridge::Bridge&, Services&, const WindowOptions&) {
  std::puts("Ibis Git 0.81.0 - Fast, lightweight Git client");
  return 0;
}

int run_server(bridge::Bridge&, Services&, const ServeOptions&) {
  std::fputs("Browser mode is not available in this build\n", stderr);
  return 1;
}

}  // namespace ibis::shell
