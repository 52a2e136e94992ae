#include "shell/web_view_memory.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace ibis::shell {

bool has_render_node(const std::string& dri) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool compositing_off(std::optional<std::string_view> variable, bool render_node) {
  const std::string_view value = variable.value_or("");
  if (value == "on") return false;
  if (value == "off") return true;
  return !render_node;
}

}  // namespace ibis::shell
