#pragma once
// Loading a shared module of the program's own at run time.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace ibis::platform {

// Loads the module (kept loaded for the life of the process) and finds a symbol in it; the failure
// is the system's text.
Result<void*> module_symbol(const std::filesystem::path& module, const std::string& symbol);

}  // namespace ibis::platform
