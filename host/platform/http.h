#pragma once
// The one HTTP client (libcurl on Linux, WinHTTP on Windows): a fresh handle per request, no proxy,
// certificates always checked.
// Callers choose the protocols, time-outs, redirects and extra trust; each module words its own
// failures around the client's description of the problem.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::platform {

// Receives the body piece by piece; returns false to stop reading.
using HttpSink = std::function<bool(std::string_view piece)>;

struct HttpRequest {
  std::string method = "GET";        // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value", sent in this order
  std::string body;                  // sent with POST

  std::string protocols = "http,https";  // allowed for the address and every redirect
  std::chrono::milliseconds connect_timeout{30000};
  // No read time-out in libcurl: less than one byte a second for this long ends the transfer. 0: none.
  long low_speed_seconds = 0;
  long max_redirects = 5;
  // Trusted on top of the system's store; an unreadable one fails the request before it is sent.
  std::vector<std::filesystem::path> ca_files;
  // Also trust the bundle named by SSL_CERT_FILE (unreadable is ignored).
  bool trust_ssl_cert_file = false;

  // A status of 400 or above ends the transfer before its body (the body is not wanted).
  bool stop_at_error_status = false;
  // Where the body goes: the sink when set, else HttpResponse::body (at most body_cap bytes when set).
  HttpSink sink;
  std::optional<std::size_t> body_cap;
};

struct HttpResponse {
  long status = 0;
  std::string body;                  // without a sink
  bool stopped = false;              // the sink or the cap ended the reading
  std::optional<std::string> error;  // the connection failed after the body had begun
};

// Fails only when no answer came (set-up, name resolution, connection, TLS, or a failure before the
// first byte of the body): the client's description of the problem.
Result<HttpResponse> http_request(const HttpRequest& request);

}  // namespace ibis::platform
