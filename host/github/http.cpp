/*
 * Sends GitHub requests through the platform HTTP client with fixed limits, and turns failures
 * into the text the user sees.
 */
#include "github/http.h"

#include <nlohmann/json.hpp>

#include "platform/http.h"

namespace ibis::github {

Result<HttpResponse> http_send(const HttpRequest& request) {
  platform::HttpRequest r;
  r.method = request.method;
  r.url = request.url;
  r.headers = request.headers;
  r.body = request.body;
  r.protocols = "http,https";
  r.connect_timeout = std::chrono::seconds(30);
  r.max_redirects = 5;
  auto got = platform::http_request(r);
  if (!got) return got.failure();
  // A reply that reports a transport error becomes a failure carrying the client's description.
  if (got->error) return fail(*got->error);
  return HttpResponse{got->status, std::move(got->body)};
}

std::string http_error_text(const HttpFailure& failure) {
  if (failure.status == 0) return "Cannot reach GitHub: " + failure.detail;
  std::string message = "request rejected";
  // Parsing without exceptions yields a discarded value for non-JSON, so an HTML body falls back
  // to "request rejected".
  const auto json = nlohmann::json::parse(failure.detail, nullptr, false);
  if (json.is_object()) {
    const auto found = json.find("message");
    if (found != json.end() && found->is_string()) message = found->get<std::string>();
  }
  return "GitHub " + std::to_string(failure.status) + ": " + message;
}

}  // namespace ibis::github
