#include "git/parse_util.h"

#include <charconv>

namespace ibis::git {

namespace {

template <class T>
T parse_digits_or_zero(std::string_view digits) {
  // from_chars would take a sign of its own here ("+-5"); only digits may follow ours.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
  T value = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size()) return 0;
  return value;
}

}  // namespace

std::int64_t parse_i64_or_zero(std::string_view s) {
  if (s.empty()) return 0;
  if (s.front() == '+') return parse_digits_or_zero<std::int64_t>(s.substr(1));
  if (s.front() == '-') {
    // Parsed with its sign so that the most negative value does not overflow.
    if (s.size() < 2 || s[1] < '0' || s[1] > '9') return 0;
    std::int64_t value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return 0;
    return value;
  }
  return parse_digits_or_zero<std::int64_t>(s);
}

std::uint32_t parse_u32_or_zero(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return parse_digits_or_zero<std::uint32_t>(s);
}

}  // namespace ibis::git
