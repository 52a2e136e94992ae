#include "platform/module.h"

#include "base/path.h"
#include "platform/windows/win.h"

namespace ibis::platform {

std::string module_file_name(std::string_view name) { return std::string(name) + ".dll"; }

Result<void*> module_symbol(const std::filesystem::path& module, const std::string& symbol) {
  // Only the module's own folder and the system folder serve its dependencies, never the current one.
  HMODULE handle = ::LoadLibraryExW(module.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!handle) return fail("cannot load " + path_text(module) + ": " + win::error_text(::GetLastError()));
  const FARPROC found = ::GetProcAddress(handle, symbol.c_str());
  if (!found) return fail("no " + symbol + " in " + path_text(module));
  return reinterpret_cast<void*>(found);
}

}  // namespace ibis::platform
