// WinHTTP against a loopback server built on the sign-in's own listener (Winsock).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/http.h"
#include "platform/listener.h"

namespace ibis::platform {
namespace {

using namespace std::chrono_literals;

// Answers each request with what the handler returns for its request line and full text; an
// empty answer closes the connection without a word.
class LoopbackHttp {
 public:
  using Handler = std::function<std::string(const std::string& line, const std::string& request)>;

  // The listener is opened before the serving thread starts, so serve never sees an empty
  // listener_. A failed open throws, which ends the test.
  explicit LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
    auto opened = LoopbackListener::open();
    if (!opened) throw std::runtime_error(opened.error());
    listener_.emplace(std::move(*opened));
    thread_ = std::thread([this] { serve(); });
  }
  // serve checks stop_ after each accept, which waits at most 50 ms, and after each handled
  // connection. The join can therefore also wait out a 2.5 s hang.
  ~LoopbackHttp() {
    stop_ = true;
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(listener_->port()); }
  // Returns a copy taken under the lock, since serve appends from its own thread.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Handles one connection at a time: read the head, then the body, record the text, then answer.
  // If the head never completes, because a read gives nothing within 2 s or the peer closes, the
  // connection is dropped without a record or an answer.
  void serve() {
    while (!stop_) {
      auto accepted = listener_->accept(50ms);
      // A failed accept and an accept that timed out both just go round again.
      if (!accepted || !*accepted) continue;
      Connection& c = **accepted;
      std::string request;
      // Headers, then as much body as Content-Length says.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const std::string piece = c.read_once(65536, 2000ms);
        if (piece.empty()) break;
        request += piece;
      }
      const auto head_end = request.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      // Content-Length is only honoured inside the head and only with this exact spelling and
      // case.
      const auto length_at = request.find("Content-Length: ");
      if (length_at != std::string::npos && length_at < head_end) {
        // Reads until the text reaches the head, plus 4, plus the length; for the body "x=1" that
        // is 3 bytes past the blank line.
        const std::size_t length = std::stoul(request.substr(length_at + 16));
        while (request.size() < head_end + 4 + length) {
          const std::string piece = c.read_once(65536, 2000ms);
          if (piece.empty()) break;
          request += piece;
        }
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const std::string answer = handler_(request.substr(0, request.find("\r\n")), request);
      // The "hang" answer sends nothing for 2.5 s, longer than a 1 s read limit, and then moves on
      // to the next connection.
      if (answer == "hang") {
        std::this_thread::sleep_for(2500ms);
        continue;
      }
      c.send_all(answer);
    }
  }

  Handler handler_;
  std::optional<LoopbackListener> listener_;
  // Written by the destructor and read by the serving thread.
  std::atomic<bool> stop_{false};
  // Guards requests_ only; it is mutable so the const requests() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Builds a complete HTTP/1.1 answer whose Content-Length matches the body. extra, when given, must
// end in CRLF; the reason phrase is a fixed X because only the code is read.
std::string reply(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// /rN redirects to /r(N-1) until /r0 lands, so /r5 takes five hops. /short announces 100 bytes,
// sends 4 and closes; /slow never answers; any other request gets a 500.
LoopbackHttp::Handler routes() {
  return [](const std::string& line, const std::string& request) -> std::string {
    if (line.starts_with("GET /hello ")) return reply(200, "hello, world");
    if (line.starts_with("POST /echo ")) return reply(201, request.substr(request.find("\r\n\r\n") + 4));
    if (line.starts_with("GET /missing ")) return reply(404, "{\"message\":\"Not Found\"}");
    if (line.starts_with("GET /r")) {
      // For "GET /r5 HTTP/1.1" this parses "5 HTTP/1.1", and stoi stops at the space, giving 5.
      const int n = std::stoi(line.substr(6));
      return n == 0 ? reply(200, "landed") : reply(302, "", "Location: /r" + std::to_string(n - 1) + "\r\n");
    }
    if (line.starts_with("POST /see-other ")) return reply(303, "", "Location: /hello\r\n");
    if (line.starts_with("GET /big ")) return reply(200, std::string(200000, 'b'));
    if (line.starts_with("GET /short ")) return "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly";
    if (line.starts_with("GET /slow ")) return "hang";
    return reply(500, "unexpected");
  };
}

TEST(WinHttp, GetPostHeadersAndStatus) {
  LoopbackHttp server(routes());
  HttpRequest get;
  get.url = server.base() + "/hello";
  get.headers = {"Accept: application/json", "X-Ibis: one"};
  auto r = http_request(get);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello, world");
  EXPECT_FALSE(r->error);
  EXPECT_THAT(server.requests().back(), ::testing::HasSubstr("X-Ibis: one\r\n"));

  HttpRequest post;
  post.method = "POST";
  post.url = server.base() + "/echo";
  // The non-ASCII character checks that the body goes out as raw UTF-8 bytes and comes back
  // unchanged.
  post.body = "code=abc&state=ü";
  auto p = http_request(post);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->status, 201);
  EXPECT_EQ(p->body, post.body);

  HttpRequest missing;
  missing.url = server.base() + "/missing";
  auto m = http_request(missing);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->status, 404);
  EXPECT_EQ(m->body, "{\"message\":\"Not Found\"}");
  // The 404 body above was read like any other; with stop_at_error_status set, the same request
  // returns only the status.
  missing.stop_at_error_status = true;
  auto stopped = http_request(missing);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, 404);
  EXPECT_EQ(stopped->body, "");
}

TEST(WinHttp, RedirectsUpToTheLimitAndOnlyToAllowedProtocols) {
  LoopbackHttp server(routes());
  HttpRequest five;
  five.url = server.base() + "/r5";
  auto ok = http_request(five);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->body, "landed");
  HttpRequest six;
  six.url = server.base() + "/r6";
  auto too_many = http_request(six);
  ASSERT_FALSE(too_many);
  // With the default limit, the sixth hop is refused.
  EXPECT_EQ(too_many.error(), "Maximum (5) redirects followed");

  HttpRequest post;
  post.method = "POST";
  post.url = server.base() + "/see-other";
  post.body = "x=1";
  auto seen = http_request(post);
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(seen->body, "hello, world");  // followed with a GET
  EXPECT_THAT(server.requests().back(), ::testing::StartsWith("GET /hello "));

  HttpRequest https_only;
  https_only.url = server.base() + "/hello";
  // The first address's own scheme is refused before any connection is made.
  https_only.protocols = "https";
  auto refused = http_request(https_only);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Protocol \"http\" not supported");
}

TEST(WinHttp, BodiesAreCappedOrSunkAndBrokenOnesReported) {
  LoopbackHttp server(routes());
  HttpRequest capped;
  capped.url = server.base() + "/big";
  capped.body_cap = 1000;
  auto c = http_request(capped);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->body.size(), 1000u);
  // stopped tells the caller the body was cut at the cap rather than ending there.
  EXPECT_TRUE(c->stopped);

  std::size_t seen = 0;
  HttpRequest sunk;
  sunk.url = server.base() + "/big";
  sunk.sink = [&seen](std::string_view piece) {
    seen += piece.size();
    return true;
  };
  auto s = http_request(sunk);
  ASSERT_TRUE(s) << s.error();
  // The sink receives all 200000 bytes while body stays empty.
  EXPECT_EQ(seen, 200000u);
  EXPECT_EQ(s->body, "");

  HttpRequest cut;
  cut.url = server.base() + "/short";
  auto broken = http_request(cut);
  ASSERT_TRUE(broken) << broken.error();
  // The 4 bytes that arrived before the close are kept, and the shortfall is set as error rather
  // than failing the call.
  EXPECT_EQ(broken->body, "only");
  EXPECT_TRUE(broken->error);
}

TEST(WinHttp, ConnectionFailuresAndTimeOutsAreDescribed) {
  std::string refused_url;
  {
    auto listener = LoopbackListener::open();
    ASSERT_TRUE(listener);
    refused_url = "http://127.0.0.1:" + std::to_string(listener->port()) + "/x";
  }  // closed: nobody listens there now
  HttpRequest refused;
  refused.url = refused_url;
  // The connect limit only bounds how long the test can wait for the refusal.
  refused.connect_timeout = 5000ms;
  auto r = http_request(refused);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::StartsWith("Failed to connect to 127.0.0.1 port "));

  LoopbackHttp server(routes());
  HttpRequest slow;
  slow.url = server.base() + "/slow";
  // A 1 s read limit against the server's 2.5 s hang, so waiting for the headers times out.
  slow.low_speed_seconds = 1;
  auto timed_out = http_request(slow);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "Operation timed out");

  HttpRequest bad;
  bad.url = "not a url";
  EXPECT_FALSE(http_request(bad));
  HttpRequest trust;
  trust.url = server.base() + "/hello";
  trust.ca_files = {"C:\\extra.pem"};
  // Any extra CA file is refused outright on this client.
  EXPECT_FALSE(http_request(trust));
}

TEST(Listener, AcceptsOnLoopbackAndTimesOut) {
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_GT(listener->port(), 0);
  // An accept that times out with no client is a success holding nothing, not an error.
  auto none = listener->accept(100ms);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The client runs on its own thread because accepting and replying happen here; its result is
  // ignored.
  std::thread client([port = listener->port()] {
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/callback?code=1";
    (void)http_request(r);
  });
  auto accepted = listener->accept(5000ms);
  ASSERT_TRUE(accepted && *accepted);
  const std::string request = (*accepted)->read_once(4096, 5000ms);
  EXPECT_THAT(request, ::testing::StartsWith("GET /callback?code=1 HTTP/1.1\r\n"));
  (*accepted)->send_all(reply(200, "done"));
  client.join();
}

}  // namespace
}  // namespace ibis::platform
