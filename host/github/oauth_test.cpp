/*
 * Pins each OAuth helper to exact bytes: base64url and the S256 challenge against a test vector
 * and short inputs, percent and form encoding side by side, the authorization URL's key order,
 * query_param's matching, judge_callback's verdicts on many request lines, the answer page and its
 * escaping, and token replies. A last table checks http_error_text, which turns transport failures
 * and GitHub error bodies into the texts the sign-in reports. Each test compares whole strings or
 * table rows, so a change in any helper shows up as a byte difference.
 */
#include "github/oauth.h"

#include <gtest/gtest.h>

#include "github/http.h"

namespace ibis::github {
namespace {

// RFC 7636 appendix B: the verifier's 32 random octets, the verifier and its S256 challenge.
constexpr unsigned char kRfcOctets[] = {116, 24,  223, 180, 151, 153, 224, 37, 79, 250, 96,
                                        125, 216, 173, 187, 186, 22,  212, 37, 77, 105, 214,
                                        191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
constexpr std::string_view kRfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr std::string_view kRfcChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Encoding the 32 octets must give exactly the verifier. A change in alphabet, bit order or
// padding therefore fails here, before the hash is even checked.
TEST(OAuth, VerifierAndChallengeFollowTheRfcVector) {
  const std::string verifier =
      base64url(std::string_view(reinterpret_cast<const char*>(kRfcOctets), sizeof kRfcOctets));
  EXPECT_EQ(verifier, kRfcVerifier);
  EXPECT_EQ(code_challenge(verifier), kRfcChallenge);
}

TEST(OAuth, Base64UrlIsUnpaddedWithUrlAlphabet) {
  // Covers each tail length: 0 bytes, 1 (two characters), 2 (three) and 3 (four). The last row
  // makes every 6-bit index 62 or 63, which shows '-' and '_' are used instead of '+' and '/'.
  EXPECT_EQ(base64url(""), "");
  EXPECT_EQ(base64url("f"), "Zg");
  EXPECT_EQ(base64url("fo"), "Zm8");
  EXPECT_EQ(base64url("foo"), "Zm9v");
  EXPECT_EQ(base64url("\xfb\xff\xbf"), "-_-_");
}

// Two draws that differ are a sanity check, not a test of randomness. The length 43 follows from
// 32 bytes encoded without padding.
TEST(OAuth, RandomTokensAre43UrlSafeCharactersAndDiffer) {
  auto a = random_token();
  auto b = random_token();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 43u);
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(*a, *b);
}

// Each row runs both encoders, so the table shows exactly where they part: '~', '*' and space.
TEST(OAuth, PercentAndFormEncoding) {
  struct Case {
    std::string_view in, percent, form;
  } cases[] = {
      {"aZ09-._~", "aZ09-._~", "aZ09-._%7E"},
      {"a b", "a%20b", "a+b"},
      {"http://127.0.0.1:5/callback", "http%3A%2F%2F127.0.0.1%3A5%2Fcallback",
       "http%3A%2F%2F127.0.0.1%3A5%2Fcallback"},
      {"*&=+%", "%2A%26%3D%2B%25", "*%26%3D%2B%25"},
      {"\xd0\xaf", "%D0%AF", "%D0%AF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.in), c.percent) << c.in;
    EXPECT_EQ(form_encode(c.in), c.form) << c.in;
  }
}

// The space in the client ID shows the ID is escaped, while state and challenge pass through
// untouched. Port 49152 shows the port is written in decimal inside the escaped redirect.
TEST(OAuth, AuthorizationUrlHasItsKeysInOrder) {
  const std::string url = authorization_url("https://github.com", "Iv1.app id", redirect_uri(49152),
                                            "STATE-_", std::string(kRfcChallenge));
  EXPECT_EQ(url,
            "https://github.com/login/oauth/authorize?client_id=Iv1.app%20id"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A49152%2Fcallback"
            "&scope=repo%20read%3Auser%20write%3Apublic_key&state=STATE-_"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256");
}

// Keys match as whole strings and the first match wins. An empty value comes back as "", not
// nullopt.
TEST(OAuth, QueryParamTakesTheFirstPieceWithTheKey) {
  EXPECT_EQ(query_param("a=1&b=2", "b"), "2");
  EXPECT_EQ(query_param("a=1&a=2", "a"), "1");
  EXPECT_EQ(query_param("a&a=2", "a"), "2");  // a piece without "=" is skipped
  EXPECT_EQ(query_param("a=&b=2", "a"), "");
  EXPECT_EQ(query_param("a=x=y", "a"), "x=y");
  EXPECT_EQ(query_param("ab=1", "a"), std::nullopt);
  EXPECT_EQ(query_param("", "a"), std::nullopt);
}

// The rows cover NotFound for other paths, methods and an empty read, and line-ending variants.
// They also cover duplicates where the first piece wins, states that differ only by encoding or a
// trailing escape, an empty query, a refusal carrying error fields, and replacement of invalid
// UTF-8.
TEST(OAuth, JudgingTheBrowsersRequest) {
  using Kind = CallbackVerdict::Kind;
  const std::string_view state = "s-1_X";
  struct Case {
    std::string request;
    Kind kind;
    std::string code;
  } cases[] = {
      {"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", Kind::NotFound, ""},
      {"GET /callback HTTP/1.1\r\n\r\n", Kind::NotFound, ""},
      {"GET /callbackx?state=s-1_X&code=c HTTP/1.1\r\n", Kind::NotFound, ""},
      {"POST /callback?state=s-1_X&code=c HTTP/1.1\r\n", Kind::NotFound, ""},
      {"", Kind::NotFound, ""},
      {"GET /callback?state=s-1_X&code=c0de HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Code, "c0de"},
      {"GET /callback?code=c0de&state=s-1_X HTTP/1.1\r\n", Kind::Code, "c0de"},
      {"GET /callback?state=s-1_X&code=c0de", Kind::Code, "c0de"},               // no line feed at all
      {"GET /callback?state=s-1_X&code=c0de\n", Kind::Code, "c0de"},             // LF without CR
      {"GET /callback?state=s-1_X&code= HTTP/1.1\r\n", Kind::Code, ""},          // empty code
      {"GET /callback?state=s-1_X&code=a&code=b HTTP/1.1\r\n", Kind::Code, "a"},  // first wins
      {"GET /callback?state=s-1_X&state=bad&code=a HTTP/1.1\r\n", Kind::Code, "a"},
      {"GET /callback?state=bad&state=s-1_X&code=a HTTP/1.1\r\n", Kind::BadState, ""},
      {"GET /callback?state=s-1_Y&code=a HTTP/1.1\r\n", Kind::BadState, ""},
      {"GET /callback?code=a HTTP/1.1\r\n", Kind::BadState, ""},
      {"GET /callback?state=s%2D1_X&code=a HTTP/1.1\r\n", Kind::BadState, ""},  // encoded differently
      {"GET /callback?state=s-1_X%20&code=a HTTP/1.1\r\n", Kind::BadState, ""},
      {"GET /callback? HTTP/1.1\r\n", Kind::BadState, ""},
      {"GET /callback?state=s-1_X&error=access_denied&error_description=The+user+denied HTTP/1.1\r\n",
       Kind::Denied, ""},
      {"GET /callback?state=s-1_X&code=\xff\xfe HTTP/1.1\r\n", Kind::Code, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const CallbackVerdict verdict = judge_callback(c.request, state);
    EXPECT_EQ(verdict.kind, c.kind) << c.request;
    EXPECT_EQ(verdict.code, c.code) << c.request;
  }
}

TEST(OAuth, PageIsExactAndEscapesItsText) {
  // The whole expected answer fixes the status line, the order of the headers and this page's
  // 185-byte Content-Length.
  EXPECT_EQ(respond_page("404 Not Found", "Not found"),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 185\r\n"
            "Connection: close\r\n\r\n<!doctype html><meta charset=utf-8><title>Ibis Git</title><body "
            "style=\"font:16px system-ui;background:#141415;color:#ededed;display:grid;place-items:center;"
            "height:90vh\"><p>Not found</p>");
  // Caller text full of markup must come back as character references, with no live script tag
  // anywhere in the answer.
  const std::string page = respond_page("200 OK", "Done <script>alert('x')</script> & \"bye\"");
  EXPECT_NE(page.find("<p>Done &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;bye&quot;</p>"),
            std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // Content-Length counts bytes, not characters.
  const std::string cyrillic = respond_page("200 OK", "Готово");
  // The body is everything after the blank line. Each of these six letters takes two UTF-8 bytes,
  // so the header must show twice the character count.
  const std::string body = cyrillic.substr(cyrillic.find("\r\n\r\n") + 4);
  EXPECT_NE(cyrillic.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
}

// Failures cover a string error_description, a token that is not a string, neither field, a
// non-string description, an array and a bare string. Only the first two give GitHub's text.
TEST(OAuth, TokenResponses) {
  EXPECT_EQ(*access_token_from(R"({"access_token":"gho_abc","token_type":"bearer","scope":"repo"})"), "gho_abc");
  struct Case {
    std::string body, error;
  } failures[] = {
      {R"({"error":"bad_verification_code","error_description":"The code passed is incorrect or expired."})",
       "The code passed is incorrect or expired."},
      {R"({"access_token":5,"error_description":"odd"})", "odd"},
      {R"({"token_type":"bearer"})", "Sign-in failed"},
      {R"({"error_description":7})", "Sign-in failed"},
      {R"(["access_token"])", "Sign-in failed"},
      {R"("gho_abc")", "Sign-in failed"},
  };
  for (const auto& c : failures) {
    auto r = access_token_from(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.error);
  }
  // A form-encoded body is not JSON, so the parser's message comes back instead of a token.
  auto not_json = access_token_from("access_token=gho_abc&scope=repo");
  ASSERT_FALSE(not_json);
  EXPECT_NE(not_json.error().find("parse error"), std::string::npos) << not_json.error();
}

// Status 0 means no answer was received, and the transport text follows "Cannot reach GitHub: ".
// Otherwise a JSON object with a string message gives "GitHub N: message", and any other body
// gives "request rejected".
TEST(HttpErrorText, ReachAndRejection) {
  struct Case {
    HttpFailure failure;
    std::string text;
  } cases[] = {
      {{0, "Could not resolve host: api.github.com"}, "Cannot reach GitHub: Could not resolve host: api.github.com"},
      {{401, R"({"message":"Bad credentials","documentation_url":"x"})"}, "GitHub 401: Bad credentials"},
      {{422, R"({"message":"Validation Failed","errors":[]})"}, "GitHub 422: Validation Failed"},
      {{502, "<html><body>Bad gateway</body></html>"}, "GitHub 502: request rejected"},
      {{500, ""}, "GitHub 500: request rejected"},
      {{403, R"(["message"])"}, "GitHub 403: request rejected"},
      {{403, R"({"message":42})"}, "GitHub 403: request rejected"},
      {{404, R"({"msg":"x"})"}, "GitHub 404: request rejected"},
  };
  for (const auto& c : cases) EXPECT_EQ(http_error_text(c.failure), c.text) << c.failure.detail;
}

}  // namespace
}  // namespace ibis::github
