#include "shell/security.h"

#include <gtest/gtest.h>

#include <set>

namespace ibis::shell {
namespace {

TEST(HostHeader, AcceptsOnlyLoopbackNamesWithTheBoundPort) {
  struct Case {
    const char* host;
    bool allowed;
  };
  // The refusals cover a wrong or missing port, names that merely start or end like a loopback
  // name, localhost with a trailing dot, IPv6 loopback, a doubled port and an empty header; only
  // the letter case of localhost is ignored.
  const Case cases[] = {
      {"127.0.0.1:4242", true},     {"localhost:4242", true},      {"LocalHost:4242", true},
      {"127.0.0.1:4243", false},    {"127.0.0.1", false},          {"evil.example:4242", false},
      {"127.0.0.1.evil:4242", false}, {"localhost.:4242", false},  {"[::1]:4242", false},
      {"", false},                  {"127.0.0.1:4242:4242", false}, {"x127.0.0.1:4242", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_allowed(c.host, 4242), c.allowed) << c.host;
}

// Only with port 80 may the header leave the port out.
TEST(HostHeader, PortEightyMayBeLeftOut) {
  EXPECT_TRUE(host_allowed("127.0.0.1", 80));
  EXPECT_TRUE(host_allowed("localhost:80", 80));
  EXPECT_FALSE(host_allowed("example.com", 80));
}

TEST(Token, MatchesOnlyTheWholeToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(token_matches(token, token));
  EXPECT_FALSE(token_matches("", token));
  EXPECT_FALSE(token_matches(token.substr(0, 31), token));
  EXPECT_FALSE(token_matches(token + "0", token));
  EXPECT_FALSE(token_matches("1123456789abcdef0123456789abcdef", token));
  EXPECT_FALSE(token_matches("0123456789abcdef0123456789abcdee", token));
  // An empty expected token refuses even an empty presented one, so an unset token opens nothing.
  EXPECT_FALSE(token_matches("", ""));  // no token set means nothing matches
}

TEST(Token, IsLongRandomAndHexadecimal) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto token = new_token();
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token->size(), 64u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*token);
  }
  // All eight tokens must differ; with 256 random bits a repeat points at a broken source.
  EXPECT_EQ(seen.size(), 8u);
}

TEST(Navigation, StaysOnTheEmbeddedApp) {
  EXPECT_TRUE(navigation_allowed("ibis://app/index.html"));
  EXPECT_TRUE(navigation_allowed("ibis://app/"));
  EXPECT_FALSE(navigation_allowed("ibis://app"));
  EXPECT_FALSE(navigation_allowed("ibis://app.evil/index.html"));
  EXPECT_FALSE(navigation_allowed("ibis://other/index.html"));
  EXPECT_FALSE(navigation_allowed("https://github.com/"));
  EXPECT_FALSE(navigation_allowed("file:///home/ada/repo"));
  EXPECT_FALSE(navigation_allowed("about:blank"));
}

TEST(ContentSecurityPolicy, HasTheDirectivesInOrder) {
  EXPECT_EQ(window_csp(),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: "
            "https://avatars.githubusercontent.com; font-src 'self' data:; connect-src ibis:");
  EXPECT_EQ(browser_csp("127.0.0.1:4242"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: "
            "https://avatars.githubusercontent.com; font-src 'self' data:; connect-src 'self' "
            "ws://127.0.0.1:4242; frame-ancestors 'none'");
}

}  // namespace
}  // namespace ibis::shell
