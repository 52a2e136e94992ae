#pragma once
// HTTP/1.1 as browser mode's own server speaks it (where libsoup is missing): a request's head read
// from bytes, and a response's head written as bytes. Pure functions; the sockets live elsewhere.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ibis::shell::http {

// Requests larger than this in their head (request line and headers) are refused: a browser's
// are a few hundred bytes.
inline constexpr std::size_t kMaxHead = 64 * 1024;

struct Request {
  std::string method;
  std::string target;  // as sent: "/api/call/status?x=1"
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (names compare without case), its value trimmed.
  std::optional<std::string_view> header(std::string_view name) const;
  // The target without its query, percent-decoded; nothing when an escape is broken.
  std::optional<std::string> path() const;
  // A query parameter, percent-decoded ('+' is a space); nothing when absent or broken.
  std::optional<std::string> query(std::string_view name) const;
  // Whether a comma-separated header holds `token` (ignoring case), e.g. Connection: keep-alive, Upgrade.
  bool header_has_token(std::string_view name, std::string_view token) const;
  // HTTP/1.1 keeps the connection unless the client says "close".
  bool keep_alive() const { return !header_has_token("Connection", "close"); }
};

struct Head {
  enum class Status { Incomplete, Complete, Bad, TooLarge };
  Status status = Status::Incomplete;
  Request request;
  std::size_t size = 0;  // Complete: bytes of the head, including the empty line
};

// Reads a request head from the start of `bytes`. Only HTTP/1.1 and HTTP/1.0; obsolete line folding,
// spaces before a colon and control characters in a header are refused (they are how requests are
// smuggled past a proxy).
Head parse_head(std::string_view bytes);

// How long the body that follows the head is.
struct BodyLength {
  enum class Kind { None, Length, Chunked, Bad };
  Kind kind = Kind::None;
  std::uint64_t length = 0;
};
BodyLength body_length(const Request& request);

// "HTTP/1.1 200 OK\r\n" and the headers, then the empty line. Content-Length is always written
// (there is no chunked answer), unless `content_length` is nothing (an upgrade).
std::string response_head(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::optional<std::uint64_t> content_length);

// The reason phrase of a status this server sends ("Forbidden").
std::string_view reason(int status);

}  // namespace ibis::shell::http
