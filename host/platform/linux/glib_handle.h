#pragma once
// The one way the host holds GLib (and GTK, WebKit, libsoup) objects: a Handle that owns one
// reference and gives it back with the library's own release function, so every early return and
// every destructor releases what it took.
#include <glib-object.h>
#include <glib.h>

#include <string>
#include <utility>

namespace ibis::platform::glib {

template <class T, auto Release>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T* owned) : p_(owned) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.p_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives up ownership without releasing.
  T* release() { return std::exchange(p_, nullptr); }
  void reset(T* owned = nullptr) {
    if (p_) Release(p_);
    p_ = owned;
  }
  // For a call that hands back a new reference through a T** argument; the old one is released.
  T** out() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

inline void unref_object(gpointer p) { g_object_unref(p); }

// GObjects of any type (g_object_unref), variants, strings and byte buffers GLib allocated.
template <class T>
using Object = Handle<T, &unref_object>;
using Variant = Handle<GVariant, &g_variant_unref>;
using String = Handle<char, &g_free>;
using Bytes = Handle<GBytes, &g_bytes_unref>;
using MainLoop = Handle<GMainLoop, &g_main_loop_unref>;

// A new reference to `object`, held.
template <class T>
Object<T> ref(T* object) {
  return Object<T>(static_cast<T*>(g_object_ref(object)));
}

// The GError a call reports through its GError** argument.
class Error {
 public:
  // For the call's GError** argument; an earlier error is dropped first, as GLib wants an empty slot.
  GError** out() { return error_.out(); }
  void reset() { error_.reset(); }
  GError* get() const { return error_.get(); }
  explicit operator bool() const { return static_cast<bool>(error_); }
  // The error's message, or `fallback` when there is none.
  std::string message_or(std::string fallback) const {
    return error_ && error_.get()->message ? std::string(error_.get()->message) : std::move(fallback);
  }

 private:
  Handle<GError, &g_error_free> error_;
};

}  // namespace ibis::platform::glib
