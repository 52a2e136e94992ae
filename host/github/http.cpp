#include "github/http.h"

#include <curl/curl.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace ibis::github {

namespace {

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Slist = std::unique_ptr<curl_slist, SlistCleanup>;

// libcurl's global set-up is done once, before the first handle, by whichever thread gets there.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

Result<HttpResponse> http_send(const HttpRequest& request) {
  if (!curl_ready()) return fail("the HTTP client could not be initialised");
  Easy curl(curl_easy_init());
  if (!curl) return fail("the HTTP client could not be initialised");

  Slist headers;
  const auto add_header = [&headers](const char* header) {
    curl_slist* grown = curl_slist_append(headers.get(), header);
    if (!grown) return false;
    (void)headers.release();  // the same list, now one longer
    headers.reset(grown);
    return true;
  };
  for (const auto& header : request.headers) {
    if (!add_header(header.c_str())) return fail("out of memory");
  }
  // No "Expect: 100-continue" round trip before a body.
  if (request.method == "POST" && !add_header("Expect:")) return fail("out of memory");

  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string http_error_text(const HttpFailure& failure) {
  if (failure.status == 0) return "Cannot reach GitHub: " + failure.detail;
  std::string message = "request rejected";
  const auto json = nlohmann::json::parse(failure.detail, nullptr, false);
  if (json.is_object()) {
    const auto found = json.find("message");
    if (found != json.end() && found->is_string()) message = found->get<std::string>();
  }
  return "GitHub " + std::to_string(failure.status) + ": " + message;
}

}  // namespace ibis::github
