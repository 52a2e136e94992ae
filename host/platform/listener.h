#pragma once
// A one-shot TCP listener on 127.0.0.1 (the sign-in's redirect target) and its connections.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/fd.h"

namespace ibis::platform {

class Connection {
 public:
  explicit Connection(Socket socket) : fd_(std::move(socket)) {}
  // One read of at most `limit` bytes, waiting up to `wait`; an error or time-out reads nothing.
  std::string read_once(std::size_t limit, std::chrono::milliseconds wait);
  // Sends all of `data`; a peer that went away is not an error.
  void send_all(std::string_view data);

 private:
  Socket fd_;
};

class LoopbackListener {
 public:
  // Listens on 127.0.0.1 with a port the system chose; the failure is the system's text.
  static Result<LoopbackListener> open();
  std::uint16_t port() const { return port_; }
  // The next connection, waiting up to `wait` for one: nothing when none came. The failure is the
  // system's text.
  Result<std::optional<Connection>> accept(std::chrono::milliseconds wait) const;

 private:
  Socket fd_;
  std::uint16_t port_ = 0;
};

}  // namespace ibis::platform
