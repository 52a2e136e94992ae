// The sign-in listener's request reader and the page it answers with: any request bytes give one
// verdict, a code only with the expected state, and the page never carries markup from its text.
#include "fuzz.h"
#include "github/oauth.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  fuzz::Pieces pieces(fuzz::bytes(data, size), '\0');
  const std::string_view state = pieces.next();
  const std::string_view request = pieces.rest();

  const auto verdict = github::judge_callback(request, state);
  using Kind = github::CallbackVerdict::Kind;
  if (verdict.kind == Kind::Code || verdict.kind == Kind::Denied) {
    FUZZ_CHECK(request.starts_with("GET /callback?"));
    // The request is read as text (invalid bytes replaced), so the state is found there.
    FUZZ_CHECK(text::lossy_utf8(request).find(std::string("state=") + std::string(state)) != std::string::npos);
  }
  if (verdict.kind != Kind::Code) FUZZ_CHECK(verdict.code.empty());
  FUZZ_CHECK(verdict.code.find_first_of(" \n&") == std::string::npos);

  const std::string page = github::respond_page("200 OK", request);
  const auto body = page.find("<p>");
  FUZZ_CHECK(body != std::string::npos);
  const std::string_view text = std::string_view(page).substr(body + 3);
  FUZZ_CHECK(text.find('<') == text.rfind("</p>"));

  // Encodings: only unreserved bytes stay, and decoding gives the input back.
  const std::string percent = github::percent_encode(request);
  FUZZ_CHECK(percent.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") ==
             std::string::npos);
  FUZZ_CHECK(percent_decode(percent) == request);
  const std::string b64 = github::base64url(request);
  FUZZ_CHECK(b64.size() == (request.size() * 4 + 2) / 3);
  FUZZ_CHECK(b64.find_first_of("+/=") == std::string::npos);
  (void)github::query_param(request, state);
  return 0;
}
