#pragma once
// Test support (compiled into the tests only, by fake_server_test.cpp): a loopback HTTP server
// playing GitHub, and a loopback client playing the browser. Everything stays on 127.0.0.1 and
// every wait is bounded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ibis::github::testing {

struct SeenRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  std::string header(const std::string& name) const;  // case-insensitive; empty when absent
};

struct Reply {
  Reply(int status_ = 200, std::string body_ = {}, std::vector<std::string> headers_ = {})  // NOLINT
      : status(status_), body(std::move(body_)), headers(std::move(headers_)) {}
  int status;
  std::string body;
  std::vector<std::string> headers;  // extra "Name: value" lines
};

// Answers each request with the handler's reply, one connection at a time, until destroyed.
class FakeHttpServer {
 public:
  using Handler = std::function<Reply(const SeenRequest&)>;
  explicit FakeHttpServer(Handler handler);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<SeenRequest> requests() const;

 private:
  void serve();
  Handler handler_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::thread thread_;
};

// Sends `raw` to 127.0.0.1:port and returns what comes back until the server closes (at most a few
// seconds); empty when nothing could be read.
std::string send_raw(std::uint16_t port, const std::string& raw);

// "GET {target} HTTP/1.1" with a Host header, as a browser would ask.
std::string get_request(const std::string& target);

// The status line of an HTTP answer ("HTTP/1.1 404 Not Found").
std::string status_line(const std::string& response);

// The value of `key` in a URL's query (first occurrence, not decoded).
std::string url_param(const std::string& url, const std::string& key);

}  // namespace ibis::github::testing
