#pragma once
// A TCP listener on 127.0.0.1 (the sign-in's redirect target, browser mode without libsoup) and
// its connections.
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
  // The same, telling the two apart: "" when nothing came in time, nothing when the peer closed
  // the connection or it failed.
  std::optional<std::string> receive(std::size_t limit, std::chrono::milliseconds wait);
  // Sends all of `data`; false when the peer went away or stopped reading for seconds.
  bool send_all(std::string_view data);
  // Ends both directions; a read waiting on another thread returns. Any thread.
  void shutdown();

 private:
  Socket fd_;
};

class LoopbackListener {
 public:
  // Listens on 127.0.0.1 with `port`, 0 for one the system chooses; the failure is the system's text.
  static Result<LoopbackListener> open(std::uint16_t port = 0);
  std::uint16_t port() const { return port_; }
  // The next connection, waiting up to `wait` for one: nothing when none came. The failure is the
  // system's text.
  Result<std::optional<Connection>> accept(std::chrono::milliseconds wait) const;

 private:
  Socket fd_;
  std::uint16_t port_ = 0;
};

// A connection to 127.0.0.1:`port` (tests play the browser with it); the failure is the system's text.
Result<Connection> connect_loopback(std::uint16_t port);

}  // namespace ibis::platform
