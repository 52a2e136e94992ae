#pragma once
// The updater's state for the whole process: the newest offer found and the update that is ready to
// start. Two slots with their own locks, held only to copy, replace or take a value.
#include <filesystem>
#include <mutex>
#include <optional>

#include "update/feed.h"

namespace ibis::update {

struct Ready {
  enum class Kind { Installer, Portable } kind;
  std::filesystem::path path;  // the installer, or the swapped executable
};

class Pending {
 public:
  void set_offer(Update offer) {
    std::lock_guard lock(offer_mutex_);
    offer_ = std::move(offer);
  }
  std::optional<Update> offer() const {
    std::lock_guard lock(offer_mutex_);
    return offer_;
  }

  void set_ready(Ready ready) {
    std::lock_guard lock(ready_mutex_);
    ready_ = std::move(ready);
  }
  // Takes the ready update out (only one of kind `only`, when given); the slot is empty afterwards.
  std::optional<Ready> take_ready(std::optional<Ready::Kind> only = std::nullopt) {
    std::lock_guard lock(ready_mutex_);
    if (!ready_ || (only && ready_->kind != *only)) return std::nullopt;
    auto taken = std::move(ready_);
    ready_.reset();
    return taken;
  }

 private:
  mutable std::mutex offer_mutex_;
  std::optional<Update> offer_;
  std::mutex ready_mutex_;
  std::optional<Ready> ready_;
};

}  // namespace ibis::update
