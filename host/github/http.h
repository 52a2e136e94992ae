#pragma once
// The GitHub requests over the platform's HTTP client: http and https, 30 s to connect and no other
// time-out, up to 5 redirects, no proxy, certificate verification on.
#include <string>
#include <vector>

#include "base/result.h"

namespace ibis::github {

struct HttpRequest {
  std::string method = "GET";          // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;    // "Name: value", sent in this order
  std::string body;                    // sent with POST
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Any HTTP answer, whatever its status. Fails only when none came (name resolution, connection,
// TLS, I/O): the client's description of the problem.
Result<HttpResponse> http_send(const HttpRequest& request);

// Why a GitHub request gave no usable answer.
struct HttpFailure {
  long status = 0;     // 0: no HTTP answer, or a success body that was not JSON
  std::string detail;  // status 0: the description of the problem; otherwise the answer's body
};

// "Cannot reach GitHub: {description}" or "GitHub {status}: {message}" with GitHub's `message`,
// else "request rejected".
std::string http_error_text(const HttpFailure& failure);

}  // namespace ibis::github
