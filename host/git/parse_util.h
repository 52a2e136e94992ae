#pragma once
// Small byte-level helpers shared by the parsers of git's machine-readable output. Everything here
// works on views into git's output and never copies it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ibis::git {

// Splits `s` at every `sep`; true only when that gives exactly N fields.
template <std::size_t N>
bool split_exact(std::string_view s, char sep, std::array<std::string_view, N>& fields) {
  static_assert(N > 0);
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const auto at = s.find(sep, start);
    if (at == std::string_view::npos) return false;
    fields[i] = s.substr(start, at - start);
    start = at + 1;
  }
  if (s.find(sep, start) != std::string_view::npos) return false;
  fields[N - 1] = s.substr(start);
  return true;
}

// Splits `s` at the first N-1 `sep`s; the last field keeps the rest, separators included.
// Returns how many fields were found (1..N).
template <std::size_t N>
std::size_t split_at_most(std::string_view s, char sep, std::array<std::string_view, N>& fields) {
  static_assert(N > 0);
  std::size_t count = 0;
  std::size_t start = 0;
  while (count + 1 < N) {
    const auto at = s.find(sep, start);
    if (at == std::string_view::npos) break;
    fields[count++] = s.substr(start, at - start);
    start = at + 1;
  }
  fields[count++] = s.substr(start);
  return count;
}

// Lines of a command's output: cut at LF, a CR directly before the LF removed; a final LF does not
// give an extra empty line, and empty output has no lines.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : rest_(bytes) {}
  std::optional<std::string_view> next() {
    if (rest_.empty()) return std::nullopt;
    const auto lf = rest_.find('\n');
    std::string_view line = rest_.substr(0, lf);
    rest_ = lf == std::string_view::npos ? std::string_view{} : rest_.substr(lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view rest_;
};

// A signed 64-bit decimal number with an optional leading "+" or "-"; anything else (an empty
// text, other characters, overflow) gives 0.
std::int64_t parse_i64_or_zero(std::string_view s);

// An unsigned 32-bit decimal number with an optional leading "+"; anything else gives 0.
std::uint32_t parse_u32_or_zero(std::string_view s);

// Calls `f` for every part of `s` between ASCII white space, empty parts dropped.
template <class F>
void for_each_word(std::string_view s, F&& f) {
  // A plain loop: find_first_of with a set scans the set once per byte.
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    while (i < n && space(s[i])) ++i;
    const std::size_t start = i;
    while (i < n && !space(s[i])) ++i;
    if (i > start) f(s.substr(start, i - start));
  }
}

}  // namespace ibis::git
