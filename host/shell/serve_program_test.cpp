// `ibis-git --serve` itself, as users start it: libsoup's server on Linux, the socket server on
// Windows (under wine there). Both must print the same address and answer the same way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/path.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "shell/test_client.h"
#include "testing/temp_dir.h"

namespace ibis::shell {
namespace {

using nlohmann::json;

// Reads the child's standard output up to the first line end.
std::string first_line(platform::Fd& out) {
  std::string line;
  char c;
  // Reads one byte at a time so nothing past the address line is consumed, and stops after 4096
  // bytes or at the end of the stream so endless output stays bounded.
  while (line.size() < 4096 && platform::read_some(out, &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

TEST(ServeProgram, PrintsItsAddressAndAnswersWithTheTokenOnly) {
  const auto binary = platform::environment_variable("IBIS_GIT_BINARY");
  // Skipped unless the environment names the program under test, so a plain test run passes
  // without it.
  if (!binary) GTEST_SKIP() << "IBIS_GIT_BINARY is not set";
  std::string program = *binary;
#ifdef _WIN32
  if (program.starts_with("/")) program = "Z:" + program;  // wine's view of the build machine's files
#endif
  ibis::testing::TempDir dir;
  // A launch path that only survives the command line as UTF-8.
  const auto launch = dir.path() / utf8_path("Ünïcødé 文件");
  std::filesystem::create_directory(launch);
  platform::ProcessSpec run;
  run.program = program;
  // Port 0 lets the system pick a free port; the chosen one is read back from the printed address.
  run.args = {"--serve", "--port", "0", path_text(launch)};
  run.env = {{"PATH", path_text(dir.path())}};  // no git anywhere
  auto child = platform::spawn(run);
  ASSERT_TRUE(child) << child.error();

  const std::string line = first_line(child->stdout_fd());
  std::smatch m;
  // The line must be exactly the loopback address, the chosen port and a 64-digit lowercase token
  // in the fragment, ending in a newline.
  ASSERT_TRUE(std::regex_match(line, m, std::regex("http://127\\.0\\.0\\.1:(\\d+)/#token=([0-9a-f]{64})\n"))) << line;
  const auto port = static_cast<std::uint16_t>(std::stoi(m[1]));
  const std::string token = m[2];
  const std::string host = "127.0.0.1:" + m[1].str();
  // Builds a raw HTTP/1.1 POST to /api/call/<name> with the accepted Host header; `token_line` is
  // either empty or one whole header line ending in CRLF.
  const auto post = [&](std::string_view name, std::string_view body, std::string_view token_line) {
    return "POST /api/call/" + std::string(name) + " HTTP/1.1\r\nHost: " + host + "\r\n" + std::string(token_line) +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
  };
  const std::string with_token = "X-Ibis-Token: " + token + "\r\n";

  fake_browser::Client client(port);
  // A call without the token gets 403, and so does any request naming another host even on the
  // right port; the page itself needs no token.
  EXPECT_EQ(client.request(post("launch_path", "{}", "")).status, 403);
  EXPECT_EQ(client.request("GET / HTTP/1.1\r\nHost: evil.example:" + m[1].str() + "\r\n\r\n").status, 403);
  const auto page = client.request("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);

  const auto launched = client.request(post("launch_path", "{}", with_token));
  EXPECT_EQ(launched.status, 200);
  // The launch path must come back as a JSON string equal to the UTF-8 directory given on the
  // command line.
  EXPECT_EQ(json::parse(launched.body, nullptr, false), json(path_text(launch))) << launched.body;
  const auto status = client.request(post("status", json{{"repo", path_text(launch)}}.dump(), with_token));
  // A failing command answers 422 with its plain error text, here because PATH holds no git.
  EXPECT_EQ(status.status, 422);
  EXPECT_EQ(status.body, "Cannot run git: program not found");

  fake_browser::Client socket(port);
  // The WebSocket handshake carries the token in the query rather than in a header.
  const auto handshake = socket.request("GET /ws?token=" + token + " HTTP/1.1\r\nHost: " + host +
                                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
                                        true);
  EXPECT_EQ(handshake.status, 101);
  // The accept header must be the value the WebSocket handshake derives from the key sent above.
  EXPECT_TRUE(handshake.has("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
  const auto [opcode, hello] = socket.read_frame();
  EXPECT_EQ(opcode, websocket::Opcode::Text);
  // The first frame after the handshake is a one-element array naming the page's socket number.
  EXPECT_TRUE(std::regex_match(hello, std::regex(R"(\[\{"socket":\d+\}\])"))) << hello;
  socket.send(fake_browser::masked(websocket::Opcode::Ping, "hi"));
  // A masked ping, as a browser sends it, must come back as a pong with the same payload.
  EXPECT_EQ(socket.read_frame(), std::make_pair(websocket::Opcode::Pong, std::string("hi")));

  // The server runs until killed; waiting reaps the child.
  child->kill();
  child->wait();
}

}  // namespace
}  // namespace ibis::shell
