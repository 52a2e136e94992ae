#include "shell/websocket_wire.h"

#include <array>

namespace ibis::shell::websocket {

namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::string base64(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  const auto at = [&bytes](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64[(n >> shift) & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const std::uint32_t n = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += left == 2 ? kBase64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Bytes a base64 text decodes to; nothing when it is not canonical base64.
std::optional<std::size_t> base64_size(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      if (i + 2 < text.size()) return std::nullopt;
      ++padding;
    } else if (padding > 0 || std::string_view(kBase64, 64).find(c) == std::string_view::npos) {
      return std::nullopt;
    }
  }
  return text.size() / 4 * 3 - padding;
}

void append_length(std::string& out, std::uint8_t first, std::uint64_t size, bool masked) {
  out += static_cast<char>(first);
  const auto mask_bit = static_cast<std::uint8_t>(masked ? 0x80 : 0);
  if (size < 126) {
    out += static_cast<char>(mask_bit | size);
  } else if (size <= 0xffff) {
    out += static_cast<char>(mask_bit | 126);
    for (int shift = 8; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xff);
  } else {
    out += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xff);
  }
}

}  // namespace

std::string sha1(std::string_view bytes) {
  std::array<std::uint32_t, 5> h{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string message(bytes);
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  message += static_cast<char>(0x80);
  while (message.size() % 64 != 56) message += '\0';
  for (int shift = 56; shift >= 0; shift -= 8) message += static_cast<char>((bits >> shift) & 0xff);

  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::array<std::uint32_t, 80> w{};
    for (std::size_t i = 0; i < 16; ++i) {
      const auto byte = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(message[block + i * 4 + k]));
      };
      w[i] = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    }
    for (std::size_t i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    auto [a, b, c, d, e] = h;
    for (std::size_t i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::string digest;
  for (const std::uint32_t word : h)
    for (int shift = 24; shift >= 0; shift -= 8) digest += static_cast<char>((word >> shift) & 0xff);
  return digest;
}

std::string accept_key(std::string_view client_key) {
  std::string joined(client_key);
  joined += kGuid;
  return base64(sha1(joined));
}

std::optional<std::string> handshake_key(const http::Request& request) {
  if (request.method != "GET") return std::nullopt;
  if (!request.header_has_token("Upgrade", "websocket") || !request.header_has_token("Connection", "upgrade"))
    return std::nullopt;
  if (request.header("Sec-WebSocket-Version") != "13") return std::nullopt;
  const auto key = request.header("Sec-WebSocket-Key");
  if (!key || base64_size(*key) != 16) return std::nullopt;
  return std::string(*key);
}

std::string handshake_response(std::string_view client_key) {
  return http::response_head(101,
                             {{"Upgrade", "websocket"}, {"Connection", "Upgrade"},
                              {"Sec-WebSocket-Accept", accept_key(client_key)}},
                             std::nullopt);
}

std::string frame(Opcode opcode, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 10);
  append_length(out, static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode)), payload.size(), false);
  out += payload;
  return out;
}

std::string close_frame(std::uint16_t code) {
  const char payload[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  return frame(Opcode::Close, std::string_view(payload, 2));
}

Frame parse_client_frame(std::string_view bytes, std::size_t max_payload) {
  Frame out;
  if (bytes.size() < 2) return out;
  const auto byte = [&bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t first = byte(0);
  const std::uint8_t second = byte(1);
  out.fin = (first & 0x80) != 0;
  const std::uint8_t code = first & 0x0f;
  const bool known = code <= 2 || (code >= 8 && code <= 10);
  const bool control = code >= 8;
  const bool masked = (second & 0x80) != 0;
  if ((first & 0x70) != 0 || !known || !masked) {
    out.status = Frame::Status::Bad;
    return out;
  }
  out.opcode = static_cast<Opcode>(code);

  std::uint64_t length = second & 0x7f;
  std::size_t at = 2;
  if (length == 126 || length == 127) {
    const std::size_t width = length == 126 ? 2 : 8;
    if (bytes.size() < at + width) return out;
    length = 0;
    for (std::size_t i = 0; i < width; ++i) length = length << 8 | byte(at + i);
    at += width;
    // The shortest form is required, and a 64-bit length has its top bit clear.
    if ((width == 2 && length < 126) || (width == 8 && (length <= 0xffff || (length >> 63) != 0))) {
      out.status = Frame::Status::Bad;
      return out;
    }
  }
  if (control && (length > 125 || !out.fin)) {
    out.status = Frame::Status::Bad;
    return out;
  }
  if (length > max_payload) {
    out.status = Frame::Status::TooLarge;
    return out;
  }
  if (bytes.size() < at + 4 + length) return out;
  const std::string_view mask = bytes.substr(at, 4);
  at += 4;
  out.payload.assign(bytes.substr(at, static_cast<std::size_t>(length)));
  for (std::size_t i = 0; i < out.payload.size(); ++i) out.payload[i] = static_cast<char>(out.payload[i] ^ mask[i % 4]);
  out.size = at + static_cast<std::size_t>(length);
  out.status = Frame::Status::Complete;
  return out;
}

}  // namespace ibis::shell::websocket
