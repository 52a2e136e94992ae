#pragma once
// Loading a shared module of the program's own at run time.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ibis::platform {

// The file name of the program's module called `name` ("ibis-git-shell.so" here).
std::string module_file_name(std::string_view name);

// Loads the module (kept loaded for the life of the process) and finds a symbol in it; the failure
// is the system's text.
Result<void*> module_symbol(const std::filesystem::path& module, const std::string& symbol);

}  // namespace ibis::platform
