#pragma once
// The byte-level helpers every parser of machine-readable output uses (git's records, feeds,
// versions): field splitting, lines, words and numbers. Everything works on views and never copies.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ibis::parse {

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

// The piece of `rest` before the next `sep` (the whole rest when there is none); `rest` then starts
// after that separator.
inline std::string_view next_field(std::string_view& rest, char sep) {
  const auto at = rest.find(sep);
  const auto field = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
  return field;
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

// A signed 64-bit decimal number with an optional leading "+" or "-"; nothing for anything else
// (an empty text, other characters, white space, overflow).
std::optional<std::int64_t> parse_i64(std::string_view s);

// Unsigned decimal numbers with an optional leading "+"; nothing for anything else.
std::optional<std::uint32_t> parse_u32(std::string_view s);
std::optional<std::uint64_t> parse_u64(std::string_view s);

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

}  // namespace ibis::parse
