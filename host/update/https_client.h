#pragma once
// The updater's requests over the platform's HTTP client: HTTPS only, also across redirects (up to 5); 20 s to
// connect, 60 s without a byte ends the transfer; no proxy; certificates checked against the
// system's store plus the bundle named by SSL_CERT_FILE plus an optional CA file (tests).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ibis::update {

struct HttpsSettings {
  std::optional<std::filesystem::path> ca_file;  // trusted on top of the others
  long connect_timeout_s = 20;
  long read_timeout_s = 60;
  long max_redirects = 5;
};

// Receives the body of a successful answer piece by piece; returns false to stop reading.
using BodySink = std::function<bool(std::string_view piece)>;

// How the body ended once the answer had begun.
struct BodyEnd {
  bool stopped = false;              // the sink asked to stop
  std::optional<std::string> error;  // the connection failed while reading the body
};

// GETs `url`. Fails before the body when there is no answer (name resolution, connection, TLS) with
// "<url>: <description>", or when the status is 400 or above with "<url>: status code <status>".
Result<BodyEnd> https_get(const std::string& url, const HttpsSettings& settings, const BodySink& sink);

}  // namespace ibis::update
