/*
 * Checks the handshake helpers (SHA-1, the accept value, upgrade validation) and the frame codec
 * against fixed byte strings. Server frames are compared as hex text. Client frames are built byte
 * by byte and fed to parse_client_frame, which must report Complete, Incomplete, TooLarge or Bad
 * from whatever prefix it is given.
 */
#include "shell/websocket_wire.h"

#include <gtest/gtest.h>

namespace ibis::shell::websocket {
namespace {

// Each byte becomes two lowercase hex digits, high nibble first; the cast to unsigned char keeps
// bytes above 0x7f from indexing the table with a negative value, so byte 0x81 gives "81".
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

TEST(WebSocketHandshake, Sha1KnownAnswers) {
  EXPECT_EQ(hex(sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hex(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(hex(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // A million bytes runs the compression over many blocks rather than one or two.
  EXPECT_EQ(hex(sha1(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(WebSocketHandshake, AnswersTheRfcExample) {
  EXPECT_EQ(accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(handshake_response("dGhlIHNhbXBsZSBub25jZQ=="),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

TEST(WebSocketHandshake, OnlyAValidUpgradeHasAKey) {
  // Builds a valid upgrade request, then each change overwrites the value of a header with that
  // name; a name the request lacks is not added.
  const auto request = [](std::vector<std::pair<std::string, std::string>> changes, std::string method = "GET") {
    http::Request r;
    r.method = std::move(method);
    r.headers = {{"Host", "127.0.0.1:1"},
                 {"Upgrade", "websocket"},
                 {"Connection", "keep-alive, Upgrade"},
                 {"Sec-WebSocket-Version", "13"},
                 {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    for (auto& [name, value] : changes)
      for (auto& h : r.headers)
        if (h.first == name) h.second = value;
    return r;
  };
  // The default Connection header lists upgrade among other tokens, and that still counts as an
  // upgrade.
  EXPECT_EQ(handshake_key(request({})), "dGhlIHNhbXBsZSBub25jZQ==");
  EXPECT_EQ(handshake_key(request({}, "POST")), std::nullopt);
  EXPECT_EQ(handshake_key(request({{"Upgrade", "h2c"}})), std::nullopt);
  EXPECT_EQ(handshake_key(request({{"Connection", "keep-alive"}})), std::nullopt);
  EXPECT_EQ(handshake_key(request({{"Sec-WebSocket-Version", "8"}})), std::nullopt);
  // Each key must be refused: empty, too short, missing or misplaced padding, a character outside
  // base64, and a 24-character key with one '=' that decodes to 17 bytes instead of 16.
  for (const char* key : {"", "abc", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25jZQ=x", "dGhlIHNhbXBsZSBub25jZ===",
                          "dGhlIHNhbXBsZSBub25jZSE=", "dGhl*HNhbXBsZSBub25jZQ=="})
    EXPECT_EQ(handshake_key(request({{"Sec-WebSocket-Key", key}})), std::nullopt) << key;
}

// The first byte is 0x80 plus the opcode (FIN set) and the mask bit stays clear. 125 fits the
// 7-bit length (0x7d); 256 takes marker 126 and a 16-bit big-endian length; 65536 takes marker 127
// and a 64-bit length.
TEST(WebSocketFrames, ServerFramesAreUnmaskedWithTheShortestLength) {
  EXPECT_EQ(hex(frame(Opcode::Text, "Hello")), "810548656c6c6f");
  EXPECT_EQ(hex(frame(Opcode::Pong, "")), "8a00");
  EXPECT_EQ(hex(frame(Opcode::Text, std::string(125, 'a')).substr(0, 2)), "817d");
  EXPECT_EQ(hex(frame(Opcode::Binary, std::string(256, 'a')).substr(0, 4)), "827e0100");
  EXPECT_EQ(hex(frame(Opcode::Binary, std::string(65536, 'a')).substr(0, 10)), "827f0000000000010000");
  EXPECT_EQ(frame(Opcode::Binary, std::string(65536, 'a')).size(), 65536u + 10);
  // The close payload is the status code big-endian: 1000 is 0x03e8.
  EXPECT_EQ(hex(close_frame(1000)), "880203e8");
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out += static_cast<char>(v);
  return out;
}

TEST(WebSocketFrames, ReadsTheRfcsMaskedHello) {
  const std::string hello = bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
  // The trailing "next" checks that parsing stops at the frame's end and that size counts only the
  // frame.
  const Frame f = parse_client_frame(hello + "next");
  ASSERT_EQ(f.status, Frame::Status::Complete);
  EXPECT_TRUE(f.fin);
  EXPECT_EQ(f.opcode, Opcode::Text);
  EXPECT_EQ(f.payload, "Hello");
  EXPECT_EQ(f.size, hello.size());
  // Every proper prefix, the empty one included, is Incomplete rather than Bad.
  for (std::size_t cut = 0; cut < hello.size(); ++cut)
    EXPECT_EQ(parse_client_frame(hello.substr(0, cut)).status, Frame::Status::Incomplete) << cut;
}

TEST(WebSocketFrames, ExtendedLengthsAndFragments) {
  // 0x02 has FIN clear with Binary; 0xfe is the mask bit plus marker 126, so the 16-bit length is
  // 0x0100 = 256, and the all-zero mask leaves the payload unchanged.
  std::string big = bytes({0x02, 0xfe, 0x01, 0x00, 0, 0, 0, 0}) + std::string(256, 'x');
  Frame f = parse_client_frame(big);
  ASSERT_EQ(f.status, Frame::Status::Complete);
  EXPECT_FALSE(f.fin);
  EXPECT_EQ(f.opcode, Opcode::Binary);
  EXPECT_EQ(f.payload, std::string(256, 'x'));
  // The same 256-byte frame with a limit of 255 is TooLarge.
  EXPECT_EQ(parse_client_frame(big, 255).status, Frame::Status::TooLarge);
  // A 64-bit length far beyond the limit is refused before any of it arrives.
  EXPECT_EQ(parse_client_frame(bytes({0x82, 0xff, 0, 0, 0, 1, 0, 0, 0, 0})).status, Frame::Status::TooLarge);
}

TEST(WebSocketFrames, RefusesWhatAClientMayNotSend) {
  const std::string cases[] = {
      bytes({0x81, 0x05, 'H', 'e', 'l', 'l', 'o'}),                  // not masked
      bytes({0xc1, 0x80, 0, 0, 0, 0}),                                // reserved bit (no extension)
      bytes({0x83, 0x80, 0, 0, 0, 0}),                                // unknown opcode
      bytes({0x09, 0x80, 0, 0, 0, 0}),                                // fragmented ping
      bytes({0x89, 0xfe, 0x00, 0x7e}),                                // control frame over 125 bytes
      bytes({0x81, 0xfe, 0x00, 0x05, 0, 0, 0, 0}),                    // 16-bit length that fits 7 bits
      bytes({0x81, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 0}),                 // top bit of a 64-bit length
  };
  // Several cases hold only a header, so each refusal must come from the header alone, before any
  // payload arrives.
  for (const auto& c : cases) EXPECT_EQ(parse_client_frame(c).status, Frame::Status::Bad) << hex(c);
}

}  // namespace
}  // namespace ibis::shell::websocket
