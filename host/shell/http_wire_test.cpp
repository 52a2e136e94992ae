#include "shell/http_wire.h"

#include <gtest/gtest.h>

namespace ibis::shell::http {
namespace {

TEST(HttpHead, ReadsABrowsersRequest) {
  const std::string bytes =
      "POST /api/call/status?x=1 HTTP/1.1\r\n"
      "Host: 127.0.0.1:4242\r\n"
      "Content-Type: application/json\r\n"
      "X-Ibis-Token:   abc \r\n"
      "Content-Length: 2\r\n"
      "\r\n"
      "{}";
  const Head head = parse_head(bytes);
  ASSERT_EQ(head.status, Head::Status::Complete);
  EXPECT_EQ(head.size, bytes.size() - 2);
  EXPECT_EQ(head.request.method, "POST");
  EXPECT_EQ(head.request.target, "/api/call/status?x=1");
  EXPECT_EQ(head.request.path(), "/api/call/status");
  EXPECT_EQ(head.request.header("host"), "127.0.0.1:4242");
  EXPECT_EQ(head.request.header("x-ibis-token"), "abc");
  EXPECT_EQ(head.request.header("Origin"), std::nullopt);
  EXPECT_TRUE(head.request.keep_alive());
  const BodyLength body = body_length(head.request);
  EXPECT_EQ(body.kind, BodyLength::Kind::Length);
  EXPECT_EQ(body.length, 2u);
}

TEST(HttpHead, WaitsForTheWholeHeadAndRefusesAnEndlessOne) {
  EXPECT_EQ(parse_head("GET / HTTP/1.1\r\nHost: a\r\n").status, Head::Status::Incomplete);
  EXPECT_EQ(parse_head("").status, Head::Status::Incomplete);
  EXPECT_EQ(parse_head("GET / HTTP/1.1\r\nX: " + std::string(kMaxHead, 'a')).status, Head::Status::TooLarge);
  EXPECT_EQ(parse_head("GET / HTTP/1.1\r\nX: " + std::string(kMaxHead, 'a') + "\r\n\r\n").status,
            Head::Status::TooLarge);
}

TEST(HttpHead, RefusesMalformedAndSmugglingShapes) {
  const char* bad[] = {
      "GET /\r\n\r\n",                                        // no version
      "GET / HTTP/2.0\r\nHost: a\r\n\r\n",                    // not HTTP/1.x
      "GET  / HTTP/1.1\r\nHost: a\r\n\r\n",                   // two spaces
      "GET http://evil/ HTTP/1.1\r\nHost: a\r\n\r\n",         // absolute form
      "G(T / HTTP/1.1\r\nHost: a\r\n\r\n",                    // method not a token
      "GET / HTTP/1.1\r\nHost : a\r\n\r\n",                   // space before the colon
      "GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n",         // obsolete folding
      "GET / HTTP/1.1\r\nHost: a\r\nNoColon\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n",                // control character
      "GET / HTTP/1.1\r\nX: a\r\n\r\n",                       // HTTP/1.1 without Host
  };
  for (const char* b : bad) EXPECT_EQ(parse_head(b).status, Head::Status::Bad) << b;
  EXPECT_EQ(parse_head("GET / HTTP/1.0\r\n\r\n").status, Head::Status::Complete);
}

TEST(HttpHead, DecodesPathAndQuery) {
  Request r;
  r.target = "/ws?token=a%2Bb+c&x=&token=second";
  EXPECT_EQ(r.path(), "/ws");
  EXPECT_EQ(r.query("token"), "a+b c");  // the first one counts
  EXPECT_EQ(r.query("x"), "");
  EXPECT_EQ(r.query("y"), std::nullopt);
  r.target = "/a%20b/%E6%96%87";
  EXPECT_EQ(r.path(), "/a b/\xE6\x96\x87");
  for (const char* broken : {"/a%2", "/a%zz", "/a%"}) {
    r.target = broken;
    EXPECT_EQ(r.path(), std::nullopt) << broken;
  }
  r.target = "/?token=%";
  EXPECT_EQ(r.query("token"), std::nullopt);
}

TEST(HttpHead, HeaderTokensAndConnection) {
  Request r;
  r.headers = {{"Connection", "keep-alive, Upgrade"}, {"upgrade", "WebSocket"}};
  EXPECT_TRUE(r.header_has_token("Connection", "upgrade"));
  EXPECT_TRUE(r.header_has_token("Upgrade", "websocket"));
  EXPECT_FALSE(r.header_has_token("Connection", "keep"));
  EXPECT_TRUE(r.keep_alive());
  r.headers = {{"Connection", "Close"}};
  EXPECT_FALSE(r.keep_alive());
}

TEST(HttpBody, LengthChunkedAndConflicts) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    BodyLength::Kind kind;
    std::uint64_t length;
  };
  const Case cases[] = {
      {{}, BodyLength::Kind::None, 0},
      {{{"Content-Length", "0"}}, BodyLength::Kind::Length, 0},
      {{{"content-length", "33554433"}}, BodyLength::Kind::Length, 33554433},
      {{{"Content-Length", "5"}, {"Content-Length", "5"}}, BodyLength::Kind::Length, 5},
      {{{"Content-Length", "5"}, {"Content-Length", "6"}}, BodyLength::Kind::Bad, 0},
      {{{"Content-Length", "+5"}}, BodyLength::Kind::Bad, 0},
      {{{"Content-Length", "-1"}}, BodyLength::Kind::Bad, 0},
      {{{"Content-Length", ""}}, BodyLength::Kind::Bad, 0},
      {{{"Content-Length", "99999999999999999999999"}}, BodyLength::Kind::Bad, 0},
      {{{"Transfer-Encoding", "chunked"}}, BodyLength::Kind::Chunked, 0},
      {{{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}, BodyLength::Kind::Bad, 0},
  };
  for (const auto& c : cases) {
    Request r;
    r.headers = c.headers;
    const BodyLength b = body_length(r);
    EXPECT_EQ(b.kind, c.kind) << (c.headers.empty() ? "" : c.headers[0].second);
    EXPECT_EQ(b.length, c.length);
  }
}

TEST(HttpResponse, WritesTheHeadByteForByte) {
  EXPECT_EQ(response_head(403, {{"Content-Type", "text/plain; charset=utf-8"}}, 9),
            "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n\r\n");
  EXPECT_EQ(response_head(101, {{"Upgrade", "websocket"}}, std::nullopt),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n");
}

}  // namespace
}  // namespace ibis::shell::http
