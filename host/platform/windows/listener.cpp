#include "platform/listener.h"

#include <algorithm>

#include "platform/windows/winsock.h"

namespace ibis::platform {

namespace {

int poll_ms(std::chrono::milliseconds wait) {
  // Clamps the wait to 0..60000 ms: a negative wait polls once without waiting, and five minutes
  // becomes one minute, which also keeps the value within WSAPoll's int.
  return static_cast<int>(std::max<long long>(0, std::min<long long>(wait.count(), 60'000)));
}

// Socket keeps the handle in its own type; Winsock calls need it back as a SOCKET.
SOCKET raw(const Socket& s) { return static_cast<SOCKET>(s.get()); }

// Waits up to `wait` for `events` on the socket: 1 ready, 0 not in time, -1 an error.
int wait_for(SOCKET s, short events, std::chrono::milliseconds wait) {
  // revents starts at zero and is not read back: callers learn of errors or a closed peer from the
  // recv or send that follows.
  WSAPOLLFD fd{s, events, 0};
  return ::WSAPoll(&fd, 1, poll_ms(wait));
}

}  // namespace

std::string Connection::read_once(std::size_t limit, std::chrono::milliseconds wait) {
  // Folds a failure into an empty string, so callers here cannot tell a closed peer from a wait
  // that ran out.
  return receive(limit, wait).value_or(std::string());
}

std::optional<std::string> Connection::receive(std::size_t limit, std::chrono::milliseconds wait) {
  const int ready = wait_for(raw(fd_), POLLRDNORM, wait);
  if (ready < 0) return std::nullopt;
  if (ready == 0) return std::string();
  // The buffer is capped at 1 GiB so its size fits recv's int length.
  std::string buffer(std::min<std::size_t>(limit, 1u << 30), '\0');
  const int n = ::recv(raw(fd_), buffer.data(), static_cast<int>(buffer.size()), 0);
  // Readiness from the poll can still meet a recv that would block; that counts as nothing yet,
  // not as an error.
  if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return std::string();
  // recv gives 0 when the peer closed in order, SOCKET_ERROR on any other failure; both end the
  // connection.
  if (n <= 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

bool Connection::send_all(std::string_view data) {
  while (!data.empty()) {
    // Each send is capped at 1 GiB for the int length; a short send leaves the rest for the next
    // round.
    const int n = ::send(raw(fd_), data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1u << 30)), 0);
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      // Waits up to 2 s for room on each would-block; if none comes in time, the send gives up.
      if (wait_for(raw(fd_), POLLWRNORM, std::chrono::milliseconds(2000)) <= 0) return false;
      continue;
    }
    if (n <= 0) return false;  // the peer went away
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Connection::shutdown() { ::shutdown(raw(fd_), SD_BOTH); }

Result<LoopbackListener> LoopbackListener::open(std::uint16_t port) {
  // Winsock must be started before any socket call.
  if (!win::winsock_ready()) return win::last_socket_error();
  LoopbackListener listener;
  // Not inherited by children; no other program may take the port over.
  listener.fd_.reset(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (!listener.fd_.valid()) return win::last_socket_error();
  const SOCKET s = raw(listener.fd_);
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Bound to the loopback address only, so other machines cannot connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return win::last_socket_error();
  if (::listen(s, 16) != 0) return win::last_socket_error();
  int length = sizeof address;
  // Reads back the port the system chose: open(0) binds an ephemeral port, and port_ then holds
  // its number.
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return win::last_socket_error();
  u_long nonblocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonblocking);
  listener.port_ = ntohs(address.sin_port);
  return listener;
}

Result<std::optional<Connection>> LoopbackListener::accept(std::chrono::milliseconds wait) const {
  const int ready = wait_for(raw(fd_), POLLRDNORM, wait);
  if (ready < 0) return win::last_socket_error();
  // Running out of time is success with no connection.
  if (ready == 0) return std::optional<Connection>();
  Socket connection(::accept(raw(fd_), nullptr, nullptr));
  // The browser may have given up between the poll and the accept.
  if (!connection.valid()) return std::optional<Connection>();
  u_long nonblocking = 1;
  ::ioctlsocket(raw(connection), FIONBIO, &nonblocking);
  return std::optional<Connection>(Connection(std::move(connection)));
}

Result<Connection> connect_loopback(std::uint16_t port) {
  if (!win::winsock_ready()) return win::last_socket_error();
  Socket socket(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (!socket.valid()) return win::last_socket_error();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // connect still blocks here; the socket becomes nonblocking only once connected.
  if (::connect(raw(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return win::last_socket_error();
  u_long nonblocking = 1;
  ::ioctlsocket(raw(socket), FIONBIO, &nonblocking);
  return Connection(std::move(socket));
}

}  // namespace ibis::platform
