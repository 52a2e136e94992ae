#include "shell/security.h"

#include "base/text.h"
#include "platform/random.h"

namespace ibis::shell {

namespace {

std::string csp(std::string_view connect) {
  // blob: for pictures of the repository's files, which the page makes from their bytes.
  std::string out = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: ";
  out += kAvatarOrigin;
  out += "; font-src 'self' data:; connect-src ";
  out += connect;
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string window_csp() { return csp("ibis:"); }

std::string browser_csp(std::string_view host) {
  std::string connect = "'self' ws://";
  connect += host;
  // Framing the page elsewhere could trick a click; nothing needs it.
  return csp(connect) + "; frame-ancestors 'none'";
}

bool navigation_allowed(std::string_view uri) {
  std::string prefix(kAppOrigin);
  prefix += '/';
  return uri.starts_with(prefix);
}

bool host_allowed(std::string_view host, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  std::string_view name = host;
  if (host.ends_with(suffix)) {
    name = host.substr(0, host.size() - suffix.size());
  } else if (port != 80) {
    return false;  // browsers always send a port other than the default one
  }
  return name == "127.0.0.1" || equals_ignoring_case(name, "localhost");
}

bool token_matches(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size() || expected.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(presented[i]) ^
                                              static_cast<unsigned char>(expected[i])));
  // The optimiser may not turn the loop above into an early exit: `diff` is only read here.
  volatile unsigned char result = diff;
  return result == 0;
}

Result<std::string> new_token() {
  auto bytes = platform::random_bytes(32);
  if (!bytes) return fail("Cannot get random bytes: " + bytes.error());
  return text::hex(*bytes);
}

}  // namespace ibis::shell
