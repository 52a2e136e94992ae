#include "update/version.h"

#include "base/parse.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace ibis::update {

namespace {

using Part = std::variant<std::uint64_t, std::string_view>;  // number or text

std::vector<Part> split(std::string_view v) {
  std::vector<Part> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && v[i] != '.' && v[i] != '-') continue;
    const std::string_view piece = v.substr(start, i - start);
    start = i + 1;
    if (piece.empty()) continue;
    // Digits after at most one "+" that fit in 64 bits are a number; anything else is text.
    if (auto n = parse::parse_u64(piece)) parts.emplace_back(*n);
    else parts.emplace_back(piece);
  }
  return parts;
}

std::strong_ordering compare_parts(const Part& a, const Part& b) {
  if (a.index() != b.index()) return a.index() <=> b.index();  // text (index 1) beats a number
  if (a.index() == 0) return std::get<0>(a) <=> std::get<0>(b);
  const int c = std::get<1>(a).compare(std::get<1>(b));  // bytes, as unsigned char
  return c <=> 0;
}

}  // namespace

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  const auto pa = split(a);
  const auto pb = split(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    const auto c = compare_parts(pa[i], pb[i]);
    if (c != 0) return c;
  }
  return pa.size() <=> pb.size();
}

}  // namespace ibis::update
