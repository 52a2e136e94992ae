#include <dlfcn.h>

#include "platform/module.h"

namespace ibis::platform {

std::string module_file_name(std::string_view name) { return std::string(name) + ".so"; }

Result<void*> module_symbol(const std::filesystem::path& module, const std::string& symbol) {
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = ::dlerror();
    return fail(e ? e : "cannot load " + module.string());
  }
  ::dlerror();
  void* found = ::dlsym(handle, symbol.c_str());
  if (!found) {
    const char* e = ::dlerror();
    return fail(e ? e : "no " + symbol + " in " + module.string());
  }
  return found;
}

}  // namespace ibis::platform
