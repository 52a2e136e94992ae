/*
 * Carries out one HTTP or HTTPS request through WinHTTP: the address is split by parse_url,
 * checked against the allowed protocols, and sent on a fresh connection and request handle for
 * each hop. Redirects are followed inside the loop, with resolve turning each Location into the
 * next address and the method switched to GET where browsers do so. After the first answer that is
 * not a redirect, the body is read in 64 KiB pieces into the response, into a caller's sink, or up
 * to a cap. A short body is reported on the response, and failures are worded by describe in the
 * other client's style.
 */
#include "platform/http.h"

// <windows.h> before the other system headers, which need its types.
#include "platform/windows/win.h"

#include <winhttp.h>

#include <algorithm>
#include <memory>

#include "base/path.h"

namespace ibis::platform {

namespace {

// Deleter that closes the WinHTTP handle whenever an Internet goes out of scope or is reset;
// unique_ptr never calls it for a null handle.
struct InternetCloser {
  void operator()(HINTERNET h) const { ::WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// The parts of an address that WinHttpConnect and WinHttpOpenRequest take; only parse_url fills
// it.
struct Url {
  std::string scheme;  // lower case
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;   // with the query
  bool secure = false;
};

// Lower-cases ASCII byte by byte; the cast to unsigned char keeps tolower defined for bytes above
// 127, such as those in UTF-8 text.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<Url> parse_url(const std::string& text) {
  const std::wstring wide = win::widen(text);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
  Url url;
  url.scheme = lower(win::narrow(std::wstring_view(parts.lpszScheme, parts.dwSchemeLength)));
  url.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  url.port = parts.nPort;
  url.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  url.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (url.path.empty() || url.path.front() != L'/') url.path.insert(0, 1, L'/');
  url.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (url.host.empty()) return std::nullopt;
  return url;
}

// A Location header's target against the address it came from.
std::string resolve(const std::string& base, const std::string& location) {
  // A target containing a scheme is taken as it is.
  if (location.find("://") != std::string::npos) return location;
  const auto scheme_end = base.find("://");
  const std::string scheme = base.substr(0, scheme_end);
  if (location.starts_with("//")) return scheme + ":" + location;
  const auto authority_end = base.find('/', scheme_end + 3);
  const std::string origin = base.substr(0, authority_end);
  if (location.starts_with("/")) return origin + location;
  // Otherwise the target is relative to the base's folder: drop the query and fragment, then cut
  // after the last slash. Base path "/a/b?x" with target "c" gives "/a/c"; a base with no path
  // counts as "/".
  std::string folder = authority_end == std::string::npos ? "/" : base.substr(authority_end);
  folder = folder.substr(0, folder.find_first_of("?#"));
  folder = folder.substr(0, folder.rfind('/') + 1);
  return origin + folder + location;
}

// Checks whether scheme, already lower case from parse_url, is one of the comma-separated names in
// protocols, each lower-cased before comparing, so "http,HTTPS" allows https. Names are not
// trimmed, so " https" matches nothing, and an empty list allows nothing.
bool allowed(const std::string& protocols, const std::string& scheme) {
  std::string_view rest(protocols);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    if (lower(std::string(rest.substr(0, comma))) == scheme) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// The client's description of a failure, worded like the other platforms' client does.
std::string describe(DWORD error, const Url& url) {
  const std::string host = win::narrow(url.host);
  // Common WinHTTP codes get fixed texts matching the other client's messages, which callers and
  // tests compare against, such as the "Failed to connect to" prefix and "Operation timed out".
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "Could not resolve host: " + host;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "Failed to connect to " + host + " port " + std::to_string(url.port) + ": Couldn't connect to server";
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // wine passes the socket's own code through
      return "Operation timed out";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "Connection was reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "Weird server reply";
    // Every TLS and certificate failure collapses into the same single message.
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "SSL certificate problem: the server's certificate was not accepted";
    default: break;
  }
  // Any other code takes its text from winhttp.dll's message table or the system's; FormatMessageW
  // allocates the buffer, so it is freed with LocalFree.
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   ::GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&buffer),
                                   0, nullptr);
  std::wstring text(buffer ? std::wstring_view(buffer, n) : std::wstring_view());
  if (buffer) ::LocalFree(buffer);
  // Trailing line breaks, spaces and full stops are trimmed so the text ends like the fixed ones;
  // a code with no text at all is reported by its number.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "HTTP request failed (error " + std::to_string(error) + ")";
  return win::narrow(text);
}

// WinHTTP takes time-outs as int milliseconds, so negatives become 0 and anything above INT_MAX is
// held at INT_MAX rather than wrapping.
DWORD milliseconds(std::chrono::milliseconds ms) {
  return static_cast<DWORD>(std::clamp<long long>(ms.count(), 0, 0x7FFFFFFF));
}

// The final hop's handles and status. They outlive the redirect loop so the body can be read from
// the last request after the loop ends.
struct Answer {
  Internet connection;
  Internet request;  // closed before its connection
  DWORD status = 0;
  std::optional<std::string> location;
};

// Reads one header as text in two calls. The first call passes no buffer and only learns the size
// in bytes through ERROR_INSUFFICIENT_BUFFER; an absent header or a zero size gives nothing. The
// second call fills a buffer of that many wide characters, and the string is then shrunk to the
// characters actually written.
std::optional<std::string> header_text(HINTERNET request, DWORD query) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return win::narrow(value);
}

}  // namespace

Result<HttpResponse> http_request(const HttpRequest& request) {
  // The system's certificate store is the trust here (also for a TLS-inspecting proxy's CA, so
  // SSL_CERT_FILE means nothing); extra trusted files are a test facility of the libcurl client.
  if (!request.ca_files.empty())
    return fail("Cannot trust the certificate file " + path_text(request.ca_files.front()) + " on this system");

  // A session that uses no proxy; the time-outs and protocols set on it below apply to every
  // connection made from it.
  Internet session(::WinHttpOpen(L"ibis-git", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return fail("the HTTP client could not be initialised: " + win::error_text(::GetLastError()));
  // Resolve and connect within the connect time-out; reading and sending with no limit unless a
  // read time-out is asked for.
  const DWORD connect = milliseconds(request.connect_timeout);
  // A low-speed limit of zero or less means no read limit, since 0 is WinHTTP's value for waiting
  // without end; 30 seconds becomes 30000 ms.
  const DWORD read = request.low_speed_seconds > 0 ? milliseconds(std::chrono::seconds(request.low_speed_seconds)) : 0;
  ::WinHttpSetTimeouts(session.get(), static_cast<int>(connect), static_cast<int>(connect), static_cast<int>(read),
                       static_cast<int>(read));
  // Only TLS 1.2 and 1.3 are offered, falling back to TLS 1.2 alone where the system's WinHTTP
  // refuses the pair.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems without TLS 1.3 in WinHTTP
    ::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }

  // These are the parts that change from hop to hop: the address, the method, and whether the body
  // goes along. Any method other than POST is sent as GET.
  std::string address = request.url;
  std::string method = request.method == "POST" ? "POST" : "GET";
  bool send_body = method == "POST";
  long redirects = 0;
  Answer answer;
  Url url;
  // Each turn is one hop: parse and check the address, open a new connection and request, send,
  // read the status, then either stop or follow Location.
  while (true) {
    const auto parsed = parse_url(address);
    if (!parsed) return fail("URL rejected: Malformed input to a URL function");
    url = *parsed;
    if (!allowed(request.protocols, url.scheme)) return fail("Protocol \"" + url.scheme + "\" not supported");

    // The previous request is closed before the connection it belongs to is replaced.
    answer.request.reset();
    answer.connection.reset(::WinHttpConnect(session.get(), url.host.c_str(), url.port, 0));
    if (!answer.connection) return fail(describe(::GetLastError(), url));
    answer.request.reset(::WinHttpOpenRequest(answer.connection.get(), win::widen(method).c_str(), url.path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              url.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!answer.request) return fail(describe(::GetLastError(), url));
    HINTERNET r = answer.request.get();
    ::WinHttpSetTimeouts(r, static_cast<int>(connect), static_cast<int>(connect), static_cast<int>(read),
                         static_cast<int>(read));
    DWORD wait_for_answer = read == 0 ? INFINITE : read;  // waiting for the status line and headers is reading too
    ::WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait_for_answer, sizeof wait_for_answer);
    // Redirects are followed here, so every hop is held to the allowed protocols and the limit.
    DWORD features = WINHTTP_DISABLE_REDIRECTS;
    ::WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(r, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

    // Each caller header becomes one CRLF-terminated line and is added again on every hop,
    // redirected requests included.
    std::wstring headers;
    for (const auto& h : request.headers) headers += win::widen(h) + L"\r\n";
    if (!headers.empty() &&
        !::WinHttpAddRequestHeaders(r, headers.c_str(), static_cast<DWORD>(headers.size()), WINHTTP_ADDREQ_FLAG_ADD))
      return fail(describe(::GetLastError(), url));

    // The body's length is passed both as the optional data and as the total length, so the whole
    // body goes out in this one call.
    const void* body = send_body ? request.body.data() : WINHTTP_NO_REQUEST_DATA;
    const DWORD length = send_body ? static_cast<DWORD>(request.body.size()) : 0;
    if (!::WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<void*>(body), length, length, 0) ||
        !::WinHttpReceiveResponse(r, nullptr))
      return fail(describe(::GetLastError(), url));

    // If the status cannot be read it stays 0, which is not a redirect, so the loop ends with
    // status 0.
    DWORD status = 0;
    DWORD size = sizeof status;
    ::WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                          &status, &size, WINHTTP_NO_HEADER_INDEX);
    answer.status = status;
    // Only these five codes are followed, and only when a Location header is present; any other
    // 3xx, or one without Location, is returned as the answer.
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const auto location = redirect ? header_text(r, WINHTTP_QUERY_LOCATION) : std::nullopt;
    if (!location) break;
    // The limit is checked before counting, so a limit of 5 allows five hops: /r5 lands after
    // five, while /r6 fails on the sixth.
    if (redirects >= request.max_redirects)
      return fail("Maximum (" + std::to_string(request.max_redirects) + ") redirects followed");
    ++redirects;
    // Location is resolved against the address that just answered, not the first one.
    address = resolve(address, *location);
    // As browsers do: after 303, and after 301/302 for a POST, the next request is a GET.
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      send_body = false;
    }
  }

  HttpResponse response;
  response.status = static_cast<long>(answer.status);
  // With stop_at_error_status, any status of 400 or above is returned with an empty body, which is
  // never read.
  if (request.stop_at_error_status && response.status >= 400) return response;
  // A body that ends before its announced length is a broken transfer, however the system reports it.
  std::optional<std::uint64_t> announced;
  // An unparsable Content-Length is ignored, so no shortfall can be reported for it.
  if (const auto length = header_text(answer.request.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
    try {
      announced = std::stoull(*length);
    } catch (const std::exception&) {
    }
  }
  std::uint64_t received = 0;
  char buffer[65536];
  bool began = false;
  while (true) {
    DWORD n = 0;
    // A read failure after some body has arrived keeps what was read and records the failure on
    // the response, rather than failing the call.
    if (!::WinHttpReadData(answer.request.get(), buffer, sizeof buffer, &n)) {
      // Before the first byte of the body there is no answer yet.
      if (!began) return fail(describe(::GetLastError(), url));
      response.error = describe(::GetLastError(), url);
      break;
    }
    // Zero bytes marks the end of the body. Comparing against the announced length reveals a cut
    // transfer: announced 100 and received 4 gives "96 bytes remaining".
    if (n == 0) {
      if (announced && received < *announced)
        response.error = "transfer closed with " + std::to_string(*announced - received) + " bytes remaining to read";
      break;
    }
    began = true;
    received += n;
    const std::string_view piece(buffer, n);
    // With a sink, pieces go only to the sink and body stays empty; a false return from the sink
    // stops the transfer and marks the response stopped.
    if (request.sink) {
      if (!request.sink(piece)) {
        response.stopped = true;
        break;
      }
      continue;
    }
    // With a cap, the piece that would cross it is cut to fill exactly to the cap: cap 1000, empty
    // body and a 4096-byte piece keeps 1000 bytes. A piece that ends exactly at the cap is kept
    // whole, and reading goes on.
    if (request.body_cap && response.body.size() + n > *request.body_cap) {
      response.body.append(piece.substr(0, *request.body_cap - response.body.size()));
      response.stopped = true;
      break;
    }
    response.body.append(piece);
  }
  return response;
}

}  // namespace ibis::platform
