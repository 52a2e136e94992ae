#include "base/parse.h"

#include <charconv>

namespace ibis::parse {

namespace {

template <class T>
std::optional<T> parse_digits(std::string_view digits) {
  // from_chars would take a sign of its own here ("+-5"); only digits may follow ours.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  T value = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return parse_digits<T>(s);
}

}  // namespace

std::optional<std::int64_t> parse_i64(std::string_view s) {
  if (!s.empty() && s.front() == '+') return parse_digits<std::int64_t>(s.substr(1));
  if (!s.empty() && s.front() == '-') {
    // Parsed with its sign so that the most negative value does not overflow.
    if (s.size() < 2 || s[1] < '0' || s[1] > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return value;
  }
  return parse_digits<std::int64_t>(s);
}

std::optional<std::uint32_t> parse_u32(std::string_view s) { return parse_unsigned<std::uint32_t>(s); }
std::optional<std::uint64_t> parse_u64(std::string_view s) { return parse_unsigned<std::uint64_t>(s); }

}  // namespace ibis::parse
