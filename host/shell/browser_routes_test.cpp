#include "shell/browser_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ibis::shell::browser {
namespace {

const std::string kToken(64, 'a');
constexpr std::uint16_t kPort = 4242;

TEST(BrowserRoutes, DecidesFromMethodPathHostAndToken) {
  const std::string wrong(64, 'b');
  struct Case {
    const char* method;
    const char* path;
    std::optional<std::string_view> host, token_header, token_query;
    Route::Kind kind;
    int status;  // Refuse only
  };
  const std::optional<std::string_view> none;
  const std::string_view good_host = "127.0.0.1:4242";
  const Case cases[] = {
      {"POST", "/api/call/status", good_host, kToken, none, Route::Kind::Call, 0},
      {"POST", "/api/shell/version", "localhost:4242", kToken, none, Route::Kind::Shell, 0},
      {"GET", "/ws", good_host, none, kToken, Route::Kind::Socket, 0},
      {"GET", "/", good_host, none, none, Route::Kind::File, 0},
      {"HEAD", "/index.html", good_host, none, none, Route::Kind::File, 0},
      // DNS rebinding: a page elsewhere whose name resolves to 127.0.0.1 still sends its own name.
      {"POST", "/api/call/status", "evil.example:4242", kToken, none, Route::Kind::Refuse, 403},
      {"GET", "/", "evil.example:4242", none, none, Route::Kind::Refuse, 403},
      {"GET", "/ws", "127.0.0.1:4243", none, kToken, Route::Kind::Refuse, 403},
      {"GET", "/", none, none, none, Route::Kind::Refuse, 403},
      {"POST", "/api/call/status", good_host, none, none, Route::Kind::Refuse, 403},
      {"POST", "/api/call/status", good_host, wrong, none, Route::Kind::Refuse, 403},
      {"POST", "/api/call/status", good_host, none, kToken, Route::Kind::Refuse, 403},  // the query is not the header
      {"GET", "/ws", good_host, kToken, none, Route::Kind::Refuse, 403},
      {"GET", "/ws", good_host, none, wrong, Route::Kind::Refuse, 403},
      {"GET", "/api/call/status", good_host, kToken, none, Route::Kind::Refuse, 405},
      {"POST", "/", good_host, kToken, none, Route::Kind::Refuse, 405},
      {"GET", "/nothing-here.js", good_host, none, none, Route::Kind::Refuse, 404},
      {"GET", "/../index.html", good_host, none, none, Route::Kind::Refuse, 404},
      {"GET", "/assets/../index.html", good_host, none, none, Route::Kind::Refuse, 404},
      {"GET", "/..\\index.html", good_host, none, none, Route::Kind::Refuse, 404},
  };
  for (const auto& c : cases) {
    const Route r = route({c.method, c.path, c.host, c.token_header, c.token_query}, kToken, kPort);
    EXPECT_EQ(r.kind, c.kind) << c.method << " " << c.path;
    if (c.kind == Route::Kind::Refuse) {
      EXPECT_EQ(r.refusal.status, c.status) << c.method << " " << c.path;
    }
  }
}

TEST(BrowserRoutes, NamesTheCommandAndTheFile) {
  EXPECT_EQ(route({"POST", "/api/call/git_log", "127.0.0.1:4242", kToken, {}}, kToken, kPort).name, "git_log");
  const Route page = route({"GET", "/", "127.0.0.1:4242", {}, {}}, kToken, kPort);
  ASSERT_NE(page.file, nullptr);
  EXPECT_EQ(page.file->path, "index.html");
  EXPECT_FALSE(page.head);
  const Route refused = route({"GET", "/", "evil:4242", {}, {}}, kToken, kPort);
  EXPECT_EQ(refused.refusal.text, "Forbidden");
}

TEST(BrowserRoutes, BodiesOfUnknownOrExcessiveLengthAreRefusedUpFront) {
  EXPECT_FALSE(body_refusal(0));
  EXPECT_FALSE(body_refusal(kBodyLimit));
  ASSERT_TRUE(body_refusal(kBodyLimit + 1));
  EXPECT_EQ(body_refusal(kBodyLimit + 1)->status, 413);
  EXPECT_EQ(body_refusal(kBodyLimit + 1)->text, "The request is too large");
  ASSERT_TRUE(body_refusal(std::nullopt));
  EXPECT_EQ(body_refusal(std::nullopt)->status, 411);
}

TEST(BrowserRoutes, CallArgumentsAndSocketIds) {
  EXPECT_EQ(*call_arguments(""), nlohmann::json::object());
  EXPECT_EQ((*call_arguments(R"({"repo":"/r"})"))["repo"], "/r");
  for (const char* bad : {"[]", "1", "{", "null"})
    EXPECT_EQ(call_arguments(bad).error(), "The arguments are not a JSON object") << bad;
  EXPECT_EQ(socket_of("7"), 7u);
  EXPECT_EQ(socket_of(std::nullopt), 0u);
  EXPECT_EQ(socket_of("x"), 0u);
}

}  // namespace
}  // namespace ibis::shell::browser
