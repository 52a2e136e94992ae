#include "update/https_client.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "update/loopback_server.h"

namespace ibis::update {
namespace {

class HttpsClientTest : public ::testing::Test {
 protected:
  HttpsSettings trusted() const {
    HttpsSettings s;
    s.ca_file = server.ca_file();
    return s;
  }
  Result<std::string> get(const std::string& path, const HttpsSettings& settings) const {
    return get_url(server.base() + path, settings);
  }
  static Result<std::string> get_url(const std::string& url, const HttpsSettings& settings) {
    std::string body;
    auto end = https_get(url, settings, [&body](std::string_view piece) {
      body.append(piece);
      return true;
    });
    if (!end) return end.failure();
    if (end->error) return fail("read: " + *end->error);
    return body;
  }

  ibis::testing::TempDir dir;
  loopback::HttpsServer server{dir.path()};
  ibis::testing::ScopedEnv no_bundle{"SSL_CERT_FILE", nullptr};
};

TEST_F(HttpsClientTest, GetsTheBodyFromAServerSignedByTheGivenCa) {
  server.serve("/a", {200, "hello", {}});
  auto body = get("/a", trusted());
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "hello");
}

TEST_F(HttpsClientTest, ErrorStatusNamesTheUrlAndTheCode) {
  server.serve("/gone", {500, "<html>oops</html>", {}});
  for (const char* path : {"/missing", "/gone"}) {
    auto body = get(path, trusted());
    ASSERT_FALSE(body);
    const std::string code = std::string(path) == "/gone" ? "500" : "404";
    EXPECT_EQ(body.error(), server.base() + path + ": status code " + code);
  }
}

TEST_F(HttpsClientTest, FollowsUpToFiveRedirectsOverHttpsOnly) {
  for (int i = 1; i <= 6; ++i)
    server.serve("/r" + std::to_string(i), {302, "", {"Location: /r" + std::to_string(i + 1)}});
  server.serve("/r7", {200, "end", {}});
  server.serve("/r2", {302, "", {"Location: " + server.base() + "/r3"}});  // absolute works too

  auto five = get("/r2", trusted());  // r2 -> r3 -> r4 -> r5 -> r6 -> r7
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ(*five, "end");

  auto six = get("/r1", trusted());
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().rfind(server.base() + "/r1: ", 0), 0u) << six.error();

  server.serve("/to-http", {302, "", {"Location: http://127.0.0.1:1/plain"}});
  auto plain = get("/to-http", trusted());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().rfind(server.base() + "/to-http: ", 0), 0u) << plain.error();
}

TEST_F(HttpsClientTest, PlainHttpIsRefusedWithoutConnecting) {
  auto body = get_url("http://127.0.0.1:1/feed.json", trusted());
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().rfind("http://127.0.0.1:1/feed.json: ", 0), 0u) << body.error();
}

TEST_F(HttpsClientTest, UntrustedCertificateFailsNamingTheUrl) {
  server.serve("/a", {200, "hello", {}});
  auto body = get("/a", HttpsSettings{});
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().rfind(server.base() + "/a: ", 0), 0u) << body.error();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsClientTest, SslCertFileIsTrustedAsAnExtraBundle) {
  server.serve("/a", {200, "hello", {}});
  ibis::testing::ScopedEnv bundle("SSL_CERT_FILE", server.ca_file().c_str());
  auto body = get("/a", HttpsSettings{});
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "hello");
}

TEST_F(HttpsClientTest, UnreadableCaFileIsAClearError) {
  HttpsSettings s;
  s.ca_file = dir / "nope.pem";
  auto body = get("/a", s);
  ASSERT_FALSE(body);
  EXPECT_NE(body.error().find("nope.pem: No such file or directory"), std::string::npos) << body.error();
}

TEST_F(HttpsClientTest, TheSinkCanStopReading) {
  server.serve("/big", {200, std::string(4 << 20, 'x'), {}});
  std::size_t seen = 0;
  auto end = https_get(server.base() + "/big", trusted(), [&seen](std::string_view piece) {
    seen += piece.size();
    return false;
  });
  ASSERT_TRUE(end) << end.error();
  EXPECT_TRUE(end->stopped);
  EXPECT_FALSE(end->error);
  EXPECT_LT(seen, std::size_t{4} << 20);
}

TEST(HttpsClient, NoServerIsAFailureNamingTheUrl) {
  ibis::testing::TempDir dir;
  std::string url;
  {
    loopback::HttpsServer gone(dir.path());  // a port that was just free
    url = gone.base() + "/latest.json";
  }
  auto end = https_get(url, HttpsSettings{}, [](std::string_view) { return true; });
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().rfind(url + ": ", 0), 0u) << end.error();
}

}  // namespace
}  // namespace ibis::update
