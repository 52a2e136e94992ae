// Browser mode's own server over real loopback sockets, with a test playing the browser.
#include "shell/socket_server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "shell/assets.h"
#include "shell/shell_ops.h"
#include "shell/test_client.h"
#include "shell/websocket_wire.h"

namespace ibis::shell {
namespace {

using nlohmann::json;
using fake_browser::Client;
using fake_browser::masked;
using fake_browser::Response;

class SocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.add({"echo", bridge::Runs::Direct, {{"text", bridge::ArgType::Text}},
                [](const bridge::Args& a) -> Result<std::string> { return json(a.text("text")).dump(); }});
    table_.add({"refuse", bridge::Runs::Task, {}, [](const bridge::Args&) -> Result<std::string> {
                  return fail("Cannot run git: program not found");
                }});
    table_.add({"talk", bridge::Runs::Task, {{"progress", bridge::ArgType::Channel}},
                [](const bridge::Args& a) -> Result<std::string> {
                  a.channel("progress").send_string("one");
                  a.channel("progress").send_string("two");
                  return std::string("\"done\"");
                }});
    ASSERT_TRUE(server_.listen(0));
    runner_ = std::thread([this] { server_.run(); });
    host_ = "127.0.0.1:" + std::to_string(server_.port());
  }

  void TearDown() override {
    server_.stop();
    runner_.join();
  }

  std::string post(std::string_view path, std::string_view body, std::string_view extra = "") {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + host_ + "\r\nX-Ibis-Token: " + server_.token() +
           "\r\nContent-Type: application/json\r\n" + std::string(extra) +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  }

  std::string socket_request(std::string_view token, std::string_view host) {
    return "GET /ws?token=" + std::string(token) + " HTTP/1.1\r\nHost: " + std::string(host) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  }

  bridge::CommandTable table_;
  bridge::WorkerPool pool_;
  bridge::Bridge bridge_{table_, pool_};
  Services services_;
  SocketServer server_{bridge_, services_};
  std::thread runner_;
  std::string host_;
};

TEST_F(SocketServerTest, ServesThePageFromMemoryAndRefusesForeignHostsAndPathsOutOfIt) {
  Client client(server_.port());
  const Response page = client.request("GET / HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, find_embedded("/")->data);
  EXPECT_TRUE(page.has("Content-Security-Policy: default-src 'self'"));
  EXPECT_TRUE(page.has("connect-src 'self' ws://" + host_));
  EXPECT_TRUE(page.has("X-Frame-Options: DENY\r\n"));
  EXPECT_TRUE(page.has("Cache-Control: no-store\r\n"));
  EXPECT_TRUE(page.has("Content-Type: text/html"));
  EXPECT_FALSE(page.has("Access-Control-Allow-Origin"));

  // The same connection carries the next requests.
  const Response head = client.request("HEAD /index.html HTTP/1.1\r\nHost: localhost:" +
                                           std::to_string(server_.port()) + "\r\n\r\n",
                                       true);
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.has("Content-Length: " + std::to_string(page.body.size()) + "\r\n"));
  const struct {
    std::string target, host;
    int status;
  } refused[] = {
      {"/", "evil.example:" + std::to_string(server_.port()), 403},  // a rebound name
      {"/", "127.0.0.1:1", 403},
      {"/../index.html", host_, 404},
      {"/%2e%2e/index.html", host_, 404},
      {"/assets/..%5cindex.html", host_, 404},
      {"/nothing.js", host_, 404},
      {"/%zz", host_, 400},
  };
  for (const auto& r : refused) {
    Client c(server_.port());
    const Response answer = c.request("GET " + r.target + " HTTP/1.1\r\nHost: " + r.host + "\r\n\r\n");
    EXPECT_EQ(answer.status, r.status) << r.target << " " << r.host;
  }
}

TEST_F(SocketServerTest, RunsCommandsOnlyWithTheTokenAndTheRightHost) {
  Client client(server_.port());
  Response r = client.request(post("/api/call/echo", R"({"text":"Ünïcødé 文件"})"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "\"Ünïcødé 文件\"");
  EXPECT_TRUE(r.has("Content-Type: application/json\r\n"));
  EXPECT_TRUE(r.has("X-Ibis-Channels: {}\r\n"));

  r = client.request(post("/api/call/refuse", "{}"));
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body, "Cannot run git: program not found");
  r = client.request(post("/api/call/echo", "[1]"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "The arguments are not a JSON object");
  r = client.request(post("/api/shell/version", ""));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, json(kAppVersion).dump());
  r = client.request(post("/api/shell/minimize", ""));
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body, "Not available in browser mode: minimize");

  const std::string body = R"({"text":"x"})";
  const std::string without_token = "POST /api/call/echo HTTP/1.1\r\nHost: " + host_ +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  r = client.request(without_token);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "Forbidden");
  std::string foreign = post("/api/call/echo", body);
  foreign.replace(foreign.find(host_), host_.size(), "attacker.example:" + std::to_string(server_.port()));
  EXPECT_EQ(client.request(foreign).status, 403);
  std::string wrong = post("/api/call/echo", body);
  wrong.replace(wrong.find(server_.token()), 1, server_.token()[0] == 'a' ? "b" : "a");
  EXPECT_EQ(client.request(wrong).status, 403);
  EXPECT_EQ(client.request("GET /api/call/echo HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n").status, 405);
}

TEST_F(SocketServerTest, RefusesOversizedOrMalformedRequestsFromTheirHeads) {
  // The body is never sent: the answer comes from the headers alone, and the connection closes.
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"POST /api/call/echo HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 33554433\r\n\r\n", 413},
      {"POST /api/call/echo HTTP/1.1\r\nHost: " + host_ + "\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
      {"POST /api/call/echo HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
      {"BREW /pot HTCPCP/1.0\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    Client client(server_.port());
    const Response r = client.request(c.request);
    EXPECT_EQ(r.status, c.status) << c.request.substr(0, 60);
    EXPECT_TRUE(r.has("Connection: close\r\n"));
    EXPECT_TRUE(client.closed()) << c.request.substr(0, 60);
  }
}

TEST_F(SocketServerTest, ChannelMessagesTravelOverTheWebSocketBeforeTheReply) {
  Client socket(server_.port());
  const Response handshake = socket.request(socket_request(server_.token(), host_), true);
  ASSERT_EQ(handshake.status, 101);
  EXPECT_TRUE(handshake.has("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
  const auto [hello_opcode, hello] = socket.read_frame();
  EXPECT_EQ(hello_opcode, websocket::Opcode::Text);
  const json named = json::parse(hello);
  ASSERT_TRUE(named.is_array() && named.size() == 1 && named[0].contains("socket")) << hello;
  const auto id = named[0]["socket"].get<std::uint64_t>();

  Client caller(server_.port());
  const Response reply = caller.request(post("/api/call/talk", R"({"progress":{"__channel__":5}})",
                                             "X-Ibis-Socket: " + std::to_string(id) + "\r\n"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "\"done\"");
  EXPECT_TRUE(reply.has("X-Ibis-Channels: {\"5\":2}\r\n"));
  // Everything the channel sent was written to the socket before the reply.
  std::vector<json> envelopes;
  while (envelopes.size() < 3) {
    const auto [opcode, text] = socket.read_frame();
    ASSERT_EQ(opcode, websocket::Opcode::Text) << text;
    for (auto& e : json::parse(text)) envelopes.push_back(e);
  }
  EXPECT_EQ(envelopes[0], json::parse(R"({"c":5,"i":0,"m":"one"})"));
  EXPECT_EQ(envelopes[1], json::parse(R"({"c":5,"i":1,"m":"two"})"));
  EXPECT_EQ(envelopes[2], json::parse(R"({"c":5,"e":2})"));

  socket.send(masked(websocket::Opcode::Ping, "hi"));
  EXPECT_EQ(socket.read_frame(), std::make_pair(websocket::Opcode::Pong, std::string("hi")));
  socket.send(masked(websocket::Opcode::Close, std::string("\x03\xe8", 2)));
  EXPECT_EQ(socket.read_frame(), std::make_pair(websocket::Opcode::Close, std::string("\x03\xe8", 2)));
  EXPECT_TRUE(socket.closed());
}

TEST_F(SocketServerTest, TheWebSocketNeedsTheTokenTheHostAndAValidHandshake) {
  const std::string wrong_token(server_.token().size(), '0');
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {socket_request(wrong_token, host_), 403},
      {socket_request("", host_), 403},
      {socket_request(server_.token(), "evil.example:" + std::to_string(server_.port())), 403},
      {"GET /ws?token=" + server_.token() + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    Client client(server_.port());
    EXPECT_EQ(client.request(c.request).status, c.status) << c.request.substr(0, 80);
  }
  // A client that does not mask its frames is told so and cut off.
  Client client(server_.port());
  ASSERT_EQ(client.request(socket_request(server_.token(), host_), true).status, 101);
  client.read_frame();
  client.send(std::string("\x81\x02hi", 4));
  EXPECT_EQ(client.read_frame(), std::make_pair(websocket::Opcode::Close, std::string("\x03\xea", 2)));
  EXPECT_TRUE(client.closed());
}

TEST_F(SocketServerTest, AskingToExitStopsTheServer) {
  ASSERT_TRUE(services_.request_exit);
  services_.request_exit();
  runner_.join();
  runner_ = std::thread([] {});  // TearDown joins again
}

}  // namespace
}  // namespace ibis::shell
