#include "platform/environment.h"

#include "platform/windows/win.h"

namespace ibis::platform {

std::optional<std::string> environment_variable(const std::string& name) {
  std::wstring value;
  if (!win::get_env(win::widen(name).c_str(), value)) return std::nullopt;
  return win::narrow(value);
}

}  // namespace ibis::platform
