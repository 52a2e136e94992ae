#pragma once
// This process's environment variables as UTF-8 text (Windows keeps them as UTF-16).
#include <optional>
#include <string>

namespace ibis::platform {

// Nothing when the variable is not set.
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace ibis::platform
