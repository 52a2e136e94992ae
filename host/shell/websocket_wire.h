#pragma once
// The WebSocket protocol (RFC 6455) as browser mode's own server speaks it: the handshake's answer
// and frames as bytes. Pure functions; the sockets live elsewhere.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/http_wire.h"

namespace ibis::shell::websocket {

// The page sends nothing but control frames; its own messages are small.
inline constexpr std::size_t kMaxIncoming = 64 * 1024;

// SHA-1 of `bytes` (20 bytes). Only the handshake uses it, where it is a checksum, not a defence.
std::string sha1(std::string_view bytes);

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
std::string accept_key(std::string_view client_key);

// The client's key when `request` is a valid version-13 upgrade (GET, Upgrade: websocket,
// Connection: upgrade, a key of 16 bytes in base64); nothing otherwise.
std::optional<std::string> handshake_key(const http::Request& request);

// The 101 answer that completes the handshake.
std::string handshake_response(std::string_view client_key);

enum class Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// One unmasked frame from the server, FIN set.
std::string frame(Opcode opcode, std::string_view payload);
// A close frame with its status code (1000 normal, 1002 protocol error, 1009 too big).
std::string close_frame(std::uint16_t code);

struct Frame {
  enum class Status { Incomplete, Complete, Bad, TooLarge };
  Status status = Status::Incomplete;
  bool fin = false;
  Opcode opcode = Opcode::Continuation;
  std::string payload;  // unmasked
  std::size_t size = 0;  // Complete: bytes the frame took
};

// Reads one frame from a client at the start of `bytes`. A client must mask every frame and may
// not set reserved bits (no extension was agreed); control frames are short and never fragmented.
Frame parse_client_frame(std::string_view bytes, std::size_t max_payload = kMaxIncoming);

}  // namespace ibis::shell::websocket
