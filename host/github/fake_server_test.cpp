// Test support: the loopback fakes declared in fake_server.h.
#include "github/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <strings.h>

namespace ibis::github::testing {

namespace {

// Every socket read and write waits at most this long, so a stalled peer makes the test fail
// instead of block.
constexpr int kIoSeconds = 5;

void set_timeouts(int fd) {
  timeval limit{};
  limit.tv_sec = kIoSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Any other error, or 0 bytes written, drops the rest of the data silently.
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 422: return "Unprocessable Entity";
    // Statuses not listed get the phrase "Status"; the number is still sent.
    default: return "Status";
  }
}

// Reads one request: head up to the blank line, then Content-Length bytes of body.
bool read_request(int fd, SeenRequest& request) {
  std::string data;
  std::size_t head_end = std::string::npos;
  char buf[4096];
  // Reads until the blank line after the head; bytes received past it already belong to the body.
  while (head_end == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
    head_end = data.find("\r\n\r\n");
  }
  const std::string head = data.substr(0, head_end);
  // The + 4 skips the "\r\n\r\n".
  std::string body = data.substr(head_end + 4);

  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  // In "GET /user HTTP/1.1" the method comes before the first space and the target lies between
  // the first and second spaces.
  const std::size_t sp1 = first.find(' ');
  const std::size_t sp2 = first.find(' ', sp1 + 1);
  request.method = first.substr(0, sp1);
  request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    // The last header line has no CRLF inside head, so npos takes it to the end and stops the
    // loop.
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  const std::string length_text = request.header("Content-Length");
  // With no Content-Length the body is taken as 0 bytes.
  const std::size_t length = length_text.empty() ? 0 : std::strtoul(length_text.c_str(), nullptr, 10);
  while (body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    body.append(buf, static_cast<std::size_t>(n));
  }
  request.body = std::move(body);
  return true;
}

}  // namespace

std::string SeenRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    // The comparison ignores case, so "content-length" matches "Content-Length"; with duplicate
    // headers the first one wins.
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port stays 0 from the zeroed address, so the kernel picks a free port, which getsockname
  // then reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot start the fake server");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, once fd_ and port_ are set.
  thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  // serve sees stop_ within one 20 ms poll, and the join comes before the close so serve never
  // polls a closed descriptor.
  stop_ = true;
  thread_.join();
  ::close(fd_);
}

std::vector<SeenRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, because the server thread keeps appending.
  return seen_;
}

void FakeHttpServer::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    set_timeouts(connection);
    SeenRequest request;
    // The request is recorded before the handler runs, so requests() includes it even when no
    // reply could be sent.
    if (read_request(connection, request)) {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(request);
      }
      const Reply reply = handler_(request);
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
      for (const auto& header : reply.headers) out += header + "\r\n";
      // Content-Length and "Connection: close" tell the client that the answer ends when the
      // connection closes after this one reply.
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
      out += reply.body;
      write_all(connection, out);
    }
    ::close(connection);
  }
}

std::string send_raw(std::uint16_t port, const std::string& raw) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  set_timeouts(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string response;
  // A refused connection returns an empty string.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    write_all(fd, raw);
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      response.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return response;
}

std::string get_request(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test-browser\r\nAccept: text/html\r\n\r\n";
}

std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// For "x?state=s1&code=c" and key "code", the first piece "state=s1" does not match and the second
// gives "c".
std::string url_param(const std::string& url, const std::string& key) {
  const std::size_t q = url.find('?');
  if (q == std::string::npos) return {};
  std::string_view query(url);
  query.remove_prefix(q + 1);
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // The compared prefix includes '=', so key "a" does not match "ab=2".
    if (piece.substr(0, key.size() + 1) == key + "=") return std::string(piece.substr(key.size() + 1));
    if (amp == std::string_view::npos) return {};
    query.remove_prefix(amp + 1);
  }
}

}  // namespace ibis::github::testing
