#pragma once
// The pure parts of the OAuth sign-in (authorization code with PKCE, S256): encodings, the
// authorization URL, judging the browser's request on the loopback listener, the page sent back,
// and reading the token response. No I/O here, so each piece is tested on exact bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ibis::github {

// The scope the application asks for.
inline constexpr std::string_view kScope = "repo read:user write:public_key";

// Unpadded base64url (A-Z a-z 0-9 - _).
std::string base64url(std::string_view bytes);

// 32 bytes from the system's cryptographic random source, base64url-encoded (43 characters).
// Fails with the system's text.
Result<std::string> random_token();

// The S256 code challenge of a verifier: base64url of the SHA-256 digest of its bytes.
std::string code_challenge(std::string_view verifier);

// Every byte outside the unreserved set (letters, digits, "-", ".", "_", "~") as "%XX".
std::string percent_encode(std::string_view bytes);

// application/x-www-form-urlencoded: letters, digits and "*-._" kept, space as "+", the rest "%XX".
std::string form_encode(std::string_view bytes);

// "http://127.0.0.1:{port}/callback".
std::string redirect_uri(std::uint16_t port);

// `web_origin` + "/login/oauth/authorize?" with client_id, redirect_uri, scope, state,
// code_challenge and code_challenge_method=S256, in that order.
std::string authorization_url(std::string_view web_origin, std::string_view client_id,
                              std::string_view redirect, std::string_view state,
                              std::string_view challenge);

// The value of the first "key=value" piece of an "&"-separated query whose key is `key`, exactly as
// written (no percent-decoding). Pieces without "=" are skipped.
std::optional<std::string_view> query_param(std::string_view query, std::string_view key);

// What to do with one request that reached the loopback listener.
struct CallbackVerdict {
  enum class Kind {
    NotFound,   // not "GET /callback?...": 404, keep waiting
    BadState,   // state missing or different: 400 "Invalid state", keep waiting
    Code,       // the code arrived: 200 with the done page, stop
    Denied,     // right state, no code: 200 "Access was not granted", stop
  };
  Kind kind = Kind::NotFound;
  std::string code;
};

// Judges the bytes of the first read from a browser connection.
CallbackVerdict judge_callback(std::string_view request, std::string_view expected_state);

// The whole HTTP answer to the browser: status line, headers, and a small page showing `page_text`
// (escaped as HTML text).
std::string respond_page(std::string_view status, std::string_view page_text);

// `&`, `<`, `>`, `"` and `'` as character references.
std::string html_escape(std::string_view text);

// The access token from a token response body; otherwise the JSON reader's text, GitHub's
// error_description, or "Sign-in failed".
Result<std::string> access_token_from(std::string_view body);

}  // namespace ibis::github
