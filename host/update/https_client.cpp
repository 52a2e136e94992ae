#include "update/https_client.h"

#include "platform/http.h"

namespace ibis::update {

Result<BodyEnd> https_get(const std::string& url, const HttpsSettings& settings, const BodySink& sink) {
  platform::HttpRequest r;
  r.url = url;
  r.protocols = "https";
  r.connect_timeout = std::chrono::seconds(settings.connect_timeout_s);
  r.low_speed_seconds = settings.read_timeout_s;
  r.max_redirects = settings.max_redirects;
  if (settings.ca_file) r.ca_files.push_back(*settings.ca_file);
  r.trust_ssl_cert_file = true;
  r.stop_at_error_status = true;
  r.sink = sink;
  auto got = platform::http_request(r);
  if (!got) return fail(url + ": " + got.error());
  if (got->status >= 400) return fail(url + ": status code " + std::to_string(got->status));
  return BodyEnd{got->stopped, std::move(got->error)};
}

}  // namespace ibis::update
