#pragma once
// Owns one file descriptor: an int on POSIX systems, a HANDLE (pipe, file, process) on Windows,
// where sockets have an owner of their own.
#include <cstdint>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ibis::platform {

template <class Traits>
class UniqueHandle {
 public:
  using Native = typename Traits::Native;

  UniqueHandle() = default;
  explicit UniqueHandle(Native handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Traits::invalid())) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, Traits::invalid());
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Native get() const { return handle_; }
  bool valid() const { return Traits::is_valid(handle_); }
  Native release() { return std::exchange(handle_, Traits::invalid()); }
  void reset(Native handle = Traits::invalid()) {
    if (Traits::is_valid(handle_)) Traits::close(handle_);
    handle_ = handle;
  }

 private:
  Native handle_ = Traits::invalid();
};

#ifdef _WIN32
// Null and INVALID_HANDLE_VALUE both mean "none": Windows calls return one or the other.
struct HandleTraits {
  using Native = void*;
  static Native invalid() { return nullptr; }
  static bool is_valid(Native h) { return h != nullptr && h != reinterpret_cast<Native>(~std::uintptr_t{0}); }
  static void close(Native h);
};
struct SocketTraits {
  using Native = std::uintptr_t;  // SOCKET
  static Native invalid() { return ~std::uintptr_t{0}; }
  static bool is_valid(Native s) { return s != invalid(); }
  static void close(Native s);
};
using Fd = UniqueHandle<HandleTraits>;
using Socket = UniqueHandle<SocketTraits>;
#else
struct FdTraits {
  using Native = int;
  static Native invalid() { return -1; }
  static bool is_valid(Native fd) { return fd >= 0; }
  static void close(Native fd) { ::close(fd); }
};
using Fd = UniqueHandle<FdTraits>;
using Socket = Fd;
#endif

}  // namespace ibis::platform
