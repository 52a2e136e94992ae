#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/listener.h"

namespace ibis::platform {

namespace {

Failure system_failure() { return fail(std::strerror(errno)); }

int poll_ms(std::chrono::milliseconds wait) {
  return static_cast<int>(std::max<long long>(0, std::min<long long>(wait.count(), 60'000)));
}

}  // namespace

std::string Connection::read_once(std::size_t limit, std::chrono::milliseconds wait) {
  return receive(limit, wait).value_or(std::string());
}

std::optional<std::string> Connection::receive(std::size_t limit, std::chrono::milliseconds wait) {
  pollfd fds{fd_.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&fds, 1, poll_ms(wait));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return std::nullopt;
  if (ready == 0) return std::string();
  std::string buffer(limit, '\0');
  ssize_t n;
  do {
    n = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::string();
  if (n <= 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

bool Connection::send_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd fds{fd_.get(), POLLOUT, 0};
      if (::poll(&fds, 1, 2000) <= 0) return false;
      continue;
    }
    if (n <= 0) return false;  // the peer went away
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Connection::shutdown() { ::shutdown(fd_.get(), SHUT_RDWR); }

Result<LoopbackListener> LoopbackListener::open(std::uint16_t port) {
  LoopbackListener listener;
  listener.fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.fd_.valid()) return system_failure();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const int fd = listener.fd_.get();
  // A port given again right after a run: its old connections may still linger.
  const int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return system_failure();
  if (::listen(fd, 16) != 0) return system_failure();
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return system_failure();
  listener.port_ = ntohs(address.sin_port);
  return listener;
}

Result<std::optional<Connection>> LoopbackListener::accept(std::chrono::milliseconds wait) const {
  pollfd fds{fd_.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&fds, 1, poll_ms(wait));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return system_failure();
  if (ready == 0) return std::optional<Connection>();
  Socket connection(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  // The browser may have given up between the poll and the accept.
  if (!connection.valid()) return std::optional<Connection>();
  return std::optional<Connection>(Connection(std::move(connection)));
}

Result<Connection> connect_loopback(std::uint16_t port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return system_failure();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return system_failure();
  const int flags = ::fcntl(socket.get(), F_GETFL);
  ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK);
  return Connection(std::move(socket));
}

}  // namespace ibis::platform
