#pragma once
// Owners for GLib's errors, objects and variants, so every early return releases them.
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace ibis::platform::glib {

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The GError a call reports through its GError** argument.
class Error {
 public:
  Error() = default;
  explicit Error(GError* error) : error_(error) {}
  ~Error() { reset(); }
  Error(Error&& other) noexcept : error_(std::exchange(other.error_, nullptr)) {}
  Error& operator=(Error&& other) noexcept {
    if (this != &other) reset(std::exchange(other.error_, nullptr));
    return *this;
  }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  // For the call's GError** argument; an earlier error is dropped first, as GLib wants an empty slot.
  GError** out() {
    reset();
    return &error_;
  }
  void reset(GError* error = nullptr) {
    if (error_) g_error_free(error_);
    error_ = error;
  }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  // The error's message, or `fallback` when there is none.
  std::string message_or(std::string fallback) const {
    return error_ && error_->message ? std::string(error_->message) : std::move(fallback);
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace ibis::platform::glib
