/*
 * Builds and checks the pieces of an OAuth authorization-code sign-in with PKCE, without doing any
 * I/O. random_token makes the state and the verifier, code_challenge hashes the verifier, and
 * authorization_url joins them with the client ID and the loopback redirect into the address the
 * browser opens. When the browser comes back, judge_callback reads the first line of its request,
 * using query_param to pick out state and code. respond_page builds the HTTP answer, with its text
 * passed through html_escape. form_encode serves the token exchange body, and access_token_from
 * reads the JSON reply.
 */
#include "github/oauth.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "platform/random.h"
#include "platform/sha256.h"

namespace ibis::github {

namespace {

// Uppercase digits, so escapes come out as "%2F" rather than "%2f". The table is indexed by a
// nibble, 0 to 15.
constexpr char kHex[] = "0123456789ABCDEF";

// ASCII letters, digits and - . _ ~ only. Bytes at or above 0x80 fail every test here, so
// percent_encode always escapes them.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Writes '%' and then two hex digits, high nibble first: 0x2F gives "%2F".
void append_percent(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

}  // namespace

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Four characters for every three bytes, rounded up, which is exact because no padding is added.
  // For 32 bytes, (128+2)/3 = 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // Goes through unsigned char first, so bytes above 0x7F do not sign-extend into the high bits of
  // v.
  const auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  // Each full group packs 24 bits into v and emits four 6-bit indices, most significant first. For
  // "\xfb\xff\xbf", v is 0xFBFFBF, which gives 62, 63, 62, 63, that is "-_-_".
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // A tail of one byte yields two characters and a tail of two bytes yields three, with zero bits
  // in the unused low positions. No "=" is added, so "f" becomes "Zg".
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const unsigned v = at(i) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (rest == 2) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

Result<std::string> random_token() {
  // 32 bytes encode to exactly 43 URL-safe characters, so state and verifier need no escaping
  // later.
  auto bytes = platform::random_bytes(32);
  if (!bytes) return bytes.failure();
  return base64url(*bytes);
}

std::string code_challenge(std::string_view verifier) {
  platform::Sha256 hash;
  hash.update(verifier);
  // The raw digest bytes are encoded, not a hex rendering of them.
  return base64url(hash.digest().value_or(std::string()));
}

std::string percent_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) out.push_back(ch);
    else append_percent(out, c);
  }
  return out;
}

std::string form_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Differs from percent_encode in three ways: space becomes '+', '~' is escaped, and '*' is
    // kept.
    if (c == ' ') out.push_back('+');
    else if ((is_unreserved(c) && c != '~') || c == '*') out.push_back(ch);
    else append_percent(out, c);
  }
  return out;
}

std::string redirect_uri(std::uint16_t port) {
  // The same string must be sent again in the token exchange, so both places call this function.
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

std::string authorization_url(std::string_view web_origin, std::string_view client_id,
                              std::string_view redirect, std::string_view state,
                              std::string_view challenge) {
  std::string url(web_origin);
  url += "/login/oauth/authorize?client_id=";
  url += percent_encode(client_id);
  url += "&redirect_uri=";
  url += percent_encode(redirect);
  url += "&scope=";
  // The scope's spaces and colons come out as %20 and %3A.
  url += percent_encode(kScope);
  url += "&state=";
  // State and challenge are appended unescaped. Both come from base64url, so they hold only
  // unreserved characters.
  url += state;
  url += "&code_challenge=";
  url += challenge;
  url += "&code_challenge_method=S256";
  return url;
}

std::optional<std::string_view> query_param(std::string_view query, std::string_view key) {
  // The first piece whose text before its first '=' equals key wins. So "a=x=y" gives "x=y", and
  // "ab=1" does not match "a". The result views into query's buffer.
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == key) return piece.substr(eq + 1);
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

CallbackVerdict judge_callback(std::string_view request, std::string_view expected_state) {
  // Invalid UTF-8 is replaced before parsing, so a code made of raw bytes 0xFF 0xFE comes back as
  // two replacement characters.
  const std::string decoded = text::lossy_utf8(request);
  std::string_view line(decoded);
  // Only the request line matters. With no line feed, the whole read is the line, and a trailing
  // CR is dropped only when a line feed was found.
  const std::size_t lf = line.find('\n');
  if (lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  constexpr std::string_view kPrefix = "GET /callback?";
  // The request must be a GET whose path is exactly "/callback" followed by '?'. A bare
  // "/callback", "/callbackx?" and a POST all get NotFound.
  if (!line.starts_with(kPrefix)) return {CallbackVerdict::Kind::NotFound, {}};
  std::string_view query = line.substr(kPrefix.size());
  // Cuts off " HTTP/1.1". Without a space, the query runs to the end of the line.
  query = query.substr(0, query.find(' '));

  const auto state = query_param(query, "state");
  // State is checked before code and compared byte for byte, so a percent-encoded or padded state
  // is rejected. Only the first state piece counts.
  if (!state || *state != expected_state) return {CallbackVerdict::Kind::BadState, {}};
  const auto code = query_param(query, "code");
  // The right state with no code counts as a refusal, whatever error fields come with it.
  if (!code) return {CallbackVerdict::Kind::Denied, {}};
  return {CallbackVerdict::Kind::Code, std::string(*code)};
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string respond_page(std::string_view status, std::string_view page_text) {
  std::string page =
      "<!doctype html><meta charset=utf-8><title>Ibis Git</title><body style=\"font:16px "
      "system-ui;background:#141415;color:#ededed;display:grid;place-items:center;height:90vh\"><p>";
  // The page text comes from the caller (the UI's done text): never let it become markup.
  page += html_escape(page_text);
  page += "</p>";
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // page.size() counts UTF-8 bytes, which is what Content-Length needs.
  out += std::to_string(page.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += page;
  return out;
}

Result<std::string> access_token_from(std::string_view body) {
  nlohmann::json json;
  try {
    // On a parse failure the parser's own message is returned; for a form-encoded body it contains
    // "parse error".
    json = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  // A string access_token wins even when error fields are present. A non-string token falls
  // through to error_description, and non-objects or bodies with neither field give the generic
  // text.
  if (json.is_object()) {
    const auto token = json.find("access_token");
    if (token != json.end() && token->is_string()) return token->get<std::string>();
    const auto description = json.find("error_description");
    if (description != json.end() && description->is_string()) return fail(description->get<std::string>());
  }
  return fail("Sign-in failed");
}

}  // namespace ibis::github
