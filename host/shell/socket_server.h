#pragma once
// Browser mode without libsoup (Windows): HTTP/1.1 and the channel WebSocket over the platform's
// loopback sockets, one thread per connection. It answers exactly what libsoup's server answers:
// both follow browser_routes. The thread that calls run() plays the main loop: replies and channel
// messages are handed on there, in the order they were posted.
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "bridge/bridge.h"
#include "bridge/services.h"
#include "shell/shell.h"

namespace ibis::shell {

class SocketServer {
 public:
  SocketServer(bridge::Bridge& bridge, Services& services);
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // Before run(): the system's folder dialog for the page's folder questions.
  void set_folder_picker(FolderPicker picker);
  // Listens on 127.0.0.1 (`port` 0: one the system chooses) with a fresh token.
  Result<void> listen(std::uint16_t port);
  std::uint16_t port() const;
  const std::string& token() const;
  // Serves until stop(); then ends every connection and returns.
  void run();
  // Any thread.
  void stop();

  struct State;  // what the server's threads share (socket_server.cpp)

 private:
  std::shared_ptr<State> state_;
};

// `ibis-git --serve` with this server: prints the page's address with the token, as on Linux.
int run_socket_server(bridge::Bridge& bridge, Services& services, const ServeOptions& options);

}  // namespace ibis::shell
