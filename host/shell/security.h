#pragma once
// The page's Content-Security-Policy, the window's navigation rule and browser mode's checks.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ibis::shell {

inline constexpr std::string_view kAppOrigin = "ibis://app";
inline constexpr std::string_view kAvatarOrigin = "https://avatars.githubusercontent.com";

// In the window: scripts, styles and fonts from the embedded files only; connections only to the
// ibis: scheme (commands themselves travel through the script message handler).
std::string window_csp();
// In browser mode: the same, connecting only back to the page's own server and its WebSocket.
// `host` is the already checked Host header ("127.0.0.1:4242").
std::string browser_csp(std::string_view host);

// The window shows ibis://app/ and nothing else.
bool navigation_allowed(std::string_view uri);

// Browser mode accepts only requests addressed to itself: 127.0.0.1 or localhost with the bound
// port (a page elsewhere that resolves its own name to 127.0.0.1 still sends its own name).
bool host_allowed(std::string_view host_header, std::uint16_t port);

// Compares a presented token with the real one without leaking, through timing, how much of it
// matched. Tokens of another length never match.
bool token_matches(std::string_view presented, std::string_view expected);

// 256 random bits from the kernel as 64 hexadecimal digits.
Result<std::string> new_token();

}  // namespace ibis::shell
