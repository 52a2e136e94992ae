#include "base/text.h"

#include <cstdint>
#include <cstring>

namespace ibis::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the code point of a valid sequence of length n at s[i].
char32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  const unsigned char c = byte_at(s, i);
  if (n == 1) return c;
  char32_t cp = n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte_at(s, i + k) & 0x3Fu);
  return cp;
}

bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const unsigned char c = byte_at(s, i);
  if (c < 0x80) return 1;
  const std::size_t left = s.size() - i;
  if (c >= 0xC2 && c <= 0xDF) {
    return left >= 2 && is_continuation(byte_at(s, i + 1)) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3) return 0;
    const unsigned char c1 = byte_at(s, i + 1);
    if (!is_continuation(c1) || !is_continuation(byte_at(s, i + 2))) return 0;
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char c1 = byte_at(s, i + 1);
    if (!is_continuation(c1) || !is_continuation(byte_at(s, i + 2)) ||
        !is_continuation(byte_at(s, i + 3)))
      return 0;
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (byte_at(s, i) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Length of the maximal invalid prefix to replace by one U+FFFD (the "maximal subpart" rule, as
// most decoders do it): a lead byte followed by the continuation bytes that could still belong to it.
static std::size_t invalid_run(std::string_view s, std::size_t i) {
  const unsigned char c = byte_at(s, i);
  std::size_t want = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) want = 1;
  else if (c >= 0xE0 && c <= 0xEF) {
    want = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    want = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t n = 1;
  for (std::size_t k = 0; k < want && i + n < s.size(); ++k) {
    const unsigned char b = byte_at(s, i + n);
    if (k == 0 ? (b < lo || b > hi) : !is_continuation(b)) break;
    ++n;
  }
  return n;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (byte_at(bytes, i) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    const std::size_t n = utf8_sequence_length(bytes, i);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += invalid_run(bytes, i);
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    const std::size_t n = utf8_sequence_length(s, b);
    if (n == 0 || !is_space(decode(s, b, n))) break;
    b += n;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last sequence.
    std::size_t start = e - 1;
    while (start > b && e - start < 4 && is_continuation(byte_at(s, start))) --start;
    const std::size_t n = utf8_sequence_length(s, start);
    if (n != e - start || !is_space(decode(s, start, n))) break;
    e = start;
  }
  return s.substr(b, e - b);
}

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

// Writes one JSON string. Invalid UTF-8 becomes U+FFFD, or with `keep_bytes` the escaped bytes of
// escape_bytes (NUL included), so the page can send the bytes back.
void append_json(std::string& out, std::string_view bytes, bool keep_bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  std::size_t run = 0;  // start of a run of bytes copied as they are
  const auto flush = [&] {
    if (i > run) out.append(bytes.data() + run, i - run);
  };
  const auto escaped_byte = [&](unsigned char b) {
    out.append("\\u0000");
    out.push_back(kHexUpper[b >> 4]);
    out.push_back(kHexUpper[b & 0xF]);
  };
  const std::size_t size = bytes.size();
  while (i < size) {
    // Eight bytes at a time while none is a control byte, a quote, a backslash or non-ASCII.
    while (i + 8 <= size) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + i, 8);
      constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
      const auto has_zero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
      const std::uint64_t special = ((w - ones * 0x20) & ~w) | has_zero(w ^ (ones * '"')) |
                                    has_zero(w ^ (ones * '\\')) | w;
      if (special & highs) break;
      i += 8;
    }
    if (i >= size) break;
    const unsigned char c = byte_at(bytes, i);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence_length(bytes, i);
      if (n) {
        i += n;
        continue;
      }
      flush();
      if (keep_bytes) {
        escaped_byte(c);
        ++i;
      } else {
        out.append(kReplacement);
        i += invalid_run(bytes, i);
      }
      run = i;
      continue;
    }
    flush();
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default:
        if (c == 0 && keep_bytes) {
          escaped_byte(c);
        } else {
          const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out.append(esc, sizeof esc);
        }
    }
    ++i;
    run = i;
  }
  flush();
  out.push_back('"');
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void append_json_string(std::string& out, std::string_view bytes) { append_json(out, bytes, false); }

void append_json_bytes(std::string& out, std::string_view bytes) { append_json(out, bytes, true); }

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string escape_bytes(std::string_view bytes) {
  if (is_valid_utf8(bytes) && bytes.find('\0') == std::string_view::npos) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = byte_at(bytes, i);
    const std::size_t n = c == 0 ? 0 : utf8_sequence_length(bytes, i);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.push_back('\0');
      out.push_back(kHexUpper[c >> 4]);
      out.push_back(kHexUpper[c & 0xF]);
      ++i;
    }
  }
  return out;
}

std::optional<std::string> unescape_bytes(std::string_view text) {
  const auto nul = text.find('\0');
  if (nul == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, nul));
  for (std::size_t i = nul; i < text.size(); ++i) {
    if (text[i] != '\0') {
      out.push_back(text[i]);
      continue;
    }
    const int hi = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string json_string(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  append_json_string(out, bytes);
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plus_is_space) {
      out += ' ';
    } else if (s[i] != '%') {
      out += s[i];
    } else {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
  }
  return out;
}

}  // namespace ibis::text
