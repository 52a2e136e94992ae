/*
 * Windows versions of reading one environment variable and of getting the program's arguments,
 * both decoded into UTF-8 from the wide strings the system keeps.
 */
#include "platform/environment.h"

#include "platform/windows/win.h"

#include <shellapi.h>

namespace ibis::platform {

std::optional<std::string> environment_variable(const std::string& name) {
  std::wstring value;
  if (!win::get_env(win::widen(name).c_str(), value)) return std::nullopt;
  return win::narrow(value);
}

std::vector<std::string> command_line(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // When the system cannot split its command line, main's own argv is used as it stands.
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win::narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

}  // namespace ibis::platform
