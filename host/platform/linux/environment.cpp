/*
 * On Linux, reads variables with getenv and copies main()'s argv bytes as they are, with no
 * conversion.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace ibis::platform {

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace ibis::platform
