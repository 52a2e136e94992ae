#include "platform/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <system_error>

#include "base/path.h"
#include "platform/files.h"

namespace ibis::platform {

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

// The file's text; a missing file fails like any other unreadable one.
Result<std::string> read_whole(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return bytes.failure();
  if (!*bytes) return fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
  return std::move(**bytes);
}

// The certificates to trust when more than the system's are wanted: a CA blob replaces libcurl's
// default bundle file, so that bundle goes in first. Empty when the defaults serve alone.
Result<std::string> extra_trust(CURL* curl, const HttpRequest& request) {
  std::string extra;
  for (const auto& file : request.ca_files) {
    auto pem = read_whole(file);
    if (!pem) return fail("Cannot read the certificate file " + path_text(file) + ": " + pem.error());
    extra += *pem + "\n";
  }
  // A TLS-inspecting proxy's CA, the way OpenSSL programs are told about it; unreadable is ignored.
  if (request.trust_ssl_cert_file) {
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) {
      if (auto pem = read_whole(bundle)) extra += *pem + "\n";
    }
  }
  if (extra.empty()) return extra;
  char* default_bundle = nullptr;
  std::string all;
  if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &default_bundle) == CURLE_OK && default_bundle) {
    if (auto pem = read_whole(default_bundle)) all = *pem + "\n";
  }
  return all + extra;
}

struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  HttpResponse* response = nullptr;
  bool began = false;
  bool refused_status = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->began) {
    if (t->request->stop_at_error_status) {
      long status = 0;
      curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 400) {
        t->refused_status = true;
        return 0;
      }
    }
    t->began = true;
  }
  if (t->request->sink) {
    if (!t->request->sink(std::string_view(data, n))) {
      t->response->stopped = true;
      return 0;
    }
    return n;
  }
  std::string& body = t->response->body;
  if (t->request->body_cap && body.size() + n > *t->request->body_cap) {
    body.append(data, *t->request->body_cap - body.size());
    t->response->stopped = true;
    return 0;
  }
  body.append(data, n);
  return n;
}

}  // namespace

Result<HttpResponse> http_request(const HttpRequest& request) {
  if (!curl_ready()) return fail("the HTTP client could not be initialised");
  Easy easy(curl_easy_init());
  if (!easy) return fail("the HTTP client could not be initialised");
  CURL* c = easy.get();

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
  const bool post = request.method == "POST";
  // No "Expect: 100-continue" round trip before a body.
  if (post && !add_header("Expect:")) return fail("out of memory");

  HttpResponse response;
  Transfer transfer{c, &request, &response};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.low_speed_seconds > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.low_speed_seconds);
  }
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  auto trust = extra_trust(c, request);
  if (!trust) return trust.failure();
  if (!trust->empty()) {
    curl_blob blob{trust->data(), trust->size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }

  const CURLcode code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  if (transfer.refused_status) return response;
  const auto description = [&] { return error[0] ? std::string(error) : std::string(curl_easy_strerror(code)); };
  if (code != CURLE_OK && !transfer.began) return fail(description());
  if (code != CURLE_OK && !response.stopped) response.error = description();
  return response;
}

}  // namespace ibis::platform
