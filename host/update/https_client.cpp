#include "update/https_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace ibis::update {

namespace {

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

// libcurl's global set-up, once, by whichever thread gets there first.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return s.str();
}

// The certificates to trust when more than the system's are wanted: a CA blob replaces libcurl's
// default bundle file, so that bundle goes in first. Empty when the defaults serve alone.
Result<std::string> extra_trust(CURL* curl, const HttpsSettings& settings) {
  std::string extra;
  if (settings.ca_file) {
    auto pem = read_whole(*settings.ca_file);
    if (!pem) return fail("Cannot read the certificate file " + settings.ca_file->string() + ": " + std::strerror(errno));
    extra += *pem + "\n";
  }
  // A TLS-inspecting proxy's CA, the way OpenSSL programs are told about it; unreadable is ignored.
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) {
    if (auto pem = read_whole(bundle)) extra += *pem + "\n";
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
  const BodySink* sink = nullptr;
  bool began = false;
  bool status_failed = false;
  bool stopped = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->began) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
      t->status_failed = true;
      return 0;
    }
    t->began = true;
  }
  if (!(*t->sink)(std::string_view(data, n))) {
    t->stopped = true;
    return 0;
  }
  return n;
}

}  // namespace

Result<BodyEnd> https_get(const std::string& url, const HttpsSettings& settings, const BodySink& sink) {
  if (!curl_ready()) return fail(url + ": the HTTP client could not be initialised");
  Easy easy(curl_easy_init());
  if (!easy) return fail(url + ": the HTTP client could not be initialised");
  CURL* c = easy.get();

  char error[CURL_ERROR_SIZE] = {};
  Transfer transfer{c, &sink};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, settings.max_redirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_s);
  // libcurl has no read time-out as such: less than one byte a second for that long ends it.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings.read_timeout_s);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  auto trust = extra_trust(c, settings);
  if (!trust) return fail(url + ": " + trust.error());
  if (!trust->empty()) {
    curl_blob blob{trust->data(), trust->size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.status_failed || (!transfer.began && code == CURLE_OK && status >= 400))
    return fail(url + ": status code " + std::to_string(status));
  const std::string description = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
  if (!transfer.began) {
    if (code != CURLE_OK) return fail(url + ": " + description);
    return BodyEnd{};
  }
  BodyEnd end;
  end.stopped = transfer.stopped;
  if (code != CURLE_OK && !transfer.stopped) end.error = description;
  return end;
}

}  // namespace ibis::update
