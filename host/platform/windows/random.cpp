/*
 * Fills a string of the requested length from the system's preferred random generator, asking for
 * at most 1 MiB per call. A negative status from any call fails the whole request. A count of zero
 * returns an empty string without calling the system.
 */
#include "platform/random.h"

// <windows.h> before the other system headers, which need its types.
#include "platform/windows/win.h"

#include <bcrypt.h>

#include <algorithm>


namespace ibis::platform {

Result<std::string> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(count - got, 1u << 20));
    const LONG status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + got), n,
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return fail("The system's random source failed (status " + std::to_string(status) + ")");
    got += n;
  }
  return bytes;
}

}  // namespace ibis::platform
