#include "platform/sha256.h"

#include "base/text.h"

namespace ibis::platform {

std::optional<std::string> Sha256::hex_digest() {
  const auto bytes = digest();
  if (!bytes) return std::nullopt;
  return text::hex(*bytes);
}

}  // namespace ibis::platform
