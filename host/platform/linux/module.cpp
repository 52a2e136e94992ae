#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd.h"
#include "platform/module.h"

// Linux 6.3 and later: the file is meant to hold code (memfd_create(2)); older headers lack it.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace ibis::platform {

namespace {

Failure system_failure(std::string_view doing, int error) {
  return fail(std::string(doing) + ": " + std::strerror(error));
}

// An anonymous file in memory holding `bytes`, sealed against any change.
Result<Fd> sealed_memory_file(std::string_view name, std::span<const std::byte> bytes) {
  const std::string label(name);
  // Kernels before 6.3 refuse the flag they do not know.
  Fd fd(::memfd_create(label.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC));
  if (!fd.valid() && errno == EINVAL) fd.reset(::memfd_create(label.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid()) return system_failure("memfd_create", errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_failure("write", errno);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  // Nothing, in this process or another of the user's, can change the code once it is written.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return system_failure("seal", errno);
  return fd;
}

}  // namespace

Result<LoadedModule> load_module_image(std::string_view name, std::span<const std::byte> bytes) {
  auto file = sealed_memory_file(name, bytes);
  if (!file) return file.failure();
  const std::string path = "/proc/self/fd/" + std::to_string(file->get());
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // The loader names the module by its path in /proc, which tells a reader nothing.
    const char* e = ::dlerror();
    std::string text = e ? e : "cannot load";
    if (text.starts_with(path)) text.replace(0, path.size(), name);
    else text = std::string(name) + ": " + text;
    return fail(text);
  }
  // The loader knows the module by that path and would hand the same module back for it, so the
  // descriptor stays open (close-on-exec) for as long as the module is loaded: the life of the
  // process. The number is never reused and each load stays a copy of its own.
  (void)file->release();
  return LoadedModule{handle};
}

Result<void*> module_symbol(LoadedModule module, const std::string& symbol) {
  ::dlerror();
  void* found = ::dlsym(module.handle, symbol.c_str());
  if (!found) {
    const char* e = ::dlerror();
    return fail(e ? e : "no " + symbol + " in the window module");
  }
  return found;
}

}  // namespace ibis::platform
