#pragma once
// Loading the program's own window module at run time.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ibis::platform {

#ifdef _WIN32
// The file name of the program's module called `name` ("ibis-git-shell.dll").
std::string module_file_name(std::string_view name);

// Loads the module file (kept loaded for the life of the process) and finds a symbol in it; the
// failure is the system's text.
Result<void*> module_symbol(const std::filesystem::path& module, const std::string& symbol);
#else
// A module loaded from its bytes. The executable carries its window module within itself, so the
// program is one file and an update that swaps that file replaces all of it.
struct LoadedModule {
  void* handle = nullptr;
};

// Loads the module `bytes` under `name` (what the system lists it as), kept loaded for the life of
// the process; every load is a copy of its own. The failure is the system's text.
Result<LoadedModule> load_module_image(std::string_view name, std::span<const std::byte> bytes);

// A symbol of a loaded module; the failure is the system's text.
Result<void*> module_symbol(LoadedModule module, const std::string& symbol);
#endif

}  // namespace ibis::platform
