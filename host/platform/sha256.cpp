#include "platform/sha256.h"

namespace ibis::platform {

std::optional<std::string> Sha256::hex_digest() {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto bytes = digest();
  if (!bytes) return std::nullopt;
  std::string out;
  out.reserve(2 * bytes->size());
  for (const char c : *bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace ibis::platform
