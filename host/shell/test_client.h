#pragma once
// A browser's side of browser mode for tests: raw HTTP/1.1 requests and WebSocket frames over a
// loopback connection, so every byte the server sends can be checked.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/listener.h"
#include "shell/websocket_wire.h"

namespace ibis::shell::fake_browser {

using namespace std::chrono_literals;

struct Response {
  int status = 0;
  std::string head;
  std::string body;
  bool has(std::string_view header_line) const { return head.find(header_line) != std::string::npos; }
};

// A browser's side of one connection.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    auto c = platform::connect_loopback(port);
    EXPECT_TRUE(c) << c.error();
    if (c) connection_.emplace(std::move(*c));
  }

  void send(std::string_view bytes) { ASSERT_TRUE(connection_->send_all(bytes)); }

  // Reads one response: the head, then Content-Length bytes (none for HEAD and 101).
  Response read_response(bool head_only = false) {
    Response r;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!more()) return r;
    r.head = buffer_.substr(0, end + 4);
    buffer_.erase(0, end + 4);
    r.status = std::stoi(r.head.substr(9, 3));
    const auto at = r.head.find("Content-Length: ");
    std::size_t length = 0;
    if (at != std::string::npos && !head_only) length = std::stoul(r.head.substr(at + 16));
    while (buffer_.size() < length)
      if (!more()) return r;
    r.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return r;
  }

  Response request(std::string_view bytes, bool head_only = false) {
    send(bytes);
    return read_response(head_only);
  }

  // One unmasked frame from the server.
  std::pair<websocket::Opcode, std::string> read_frame() {
    while (true) {
      if (buffer_.size() >= 2) {
        const auto b1 = static_cast<unsigned char>(buffer_[1]);
        std::size_t at = 2;
        std::uint64_t length = b1 & 0x7f;
        if (length == 126 && buffer_.size() >= 4) {
          length = std::uint64_t{static_cast<unsigned char>(buffer_[2])} << 8 | static_cast<unsigned char>(buffer_[3]);
          at = 4;
        }
        EXPECT_NE(length, 127u) << "no frame here is that large";
        if (length < 126 || at == 4) {
          if (buffer_.size() >= at + length) {
            const auto opcode = static_cast<websocket::Opcode>(buffer_[0] & 0x0f);
            std::string payload = buffer_.substr(at, length);
            buffer_.erase(0, at + length);
            return {opcode, payload};
          }
        }
      }
      if (!more()) return {websocket::Opcode::Continuation, "<closed>"};
    }
  }

  // True when the server closed the connection (within a few seconds).
  bool closed() {
    for (int i = 0; i < 50; ++i) {
      auto bytes = connection_->receive(4096, 100ms);
      if (!bytes) return true;
      buffer_ += *bytes;
    }
    return false;
  }

 private:
  bool more() {
    for (int i = 0; i < 100; ++i) {  // up to 10 s
      auto bytes = connection_->receive(64 * 1024, 100ms);
      if (!bytes) return false;
      if (!bytes->empty()) {
        buffer_ += *bytes;
        return true;
      }
    }
    ADD_FAILURE() << "no answer in time";
    return false;
  }

  std::optional<platform::Connection> connection_;
  std::string buffer_;
};

inline std::string masked(websocket::Opcode opcode, std::string_view payload) {
  std::string out;
  out += static_cast<char>(0x80 | static_cast<int>(opcode));
  out += static_cast<char>(0x80 | payload.size());  // short payloads only
  const char mask[4] = {1, 2, 3, 4};
  out.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) out += static_cast<char>(payload[i] ^ mask[i % 4]);
  return out;
}

}  // namespace ibis::shell::fake_browser
