#pragma once
// Bytes from the system's cryptographic random source.
#include <cstddef>
#include <string>

#include "base/result.h"

namespace ibis::platform {

// `count` random bytes; the failure is the system's text.
Result<std::string> random_bytes(std::size_t count);

}  // namespace ibis::platform
