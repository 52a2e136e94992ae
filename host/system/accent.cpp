#include "system/accent.h"

#include <cmath>

namespace ibis::system {

std::optional<std::string> accent_hex(double red, double green, double blue) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (const double channel : {red, green, blue}) {
    if (!(channel >= 0.0 && channel <= 1.0)) return std::nullopt;  // also NaN
    const auto v = static_cast<unsigned>(std::lround(channel * 255.0));
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

}  // namespace ibis::system
