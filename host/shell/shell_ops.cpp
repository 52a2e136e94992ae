#include "shell/shell_ops.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace ibis::shell {

Result<std::string> opener_target(const nlohmann::json& args) {
  const auto it = args.find("target");
  if (it == args.end() || !it->is_string()) return fail("Invalid argument `target` for `open`: expected a string");
  const std::string target = it->get<std::string>();
  if (text::starts_with(target, "https://") || text::starts_with(target, "http://")) return target;
  if (text::starts_with(target, "/")) {
    char* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (uri) {
      std::string out(uri);
      g_free(uri);
      return out;
    }
  }
  return fail("Cannot open " + target);
}

}  // namespace ibis::shell
