// The version order is a strict weak order: reflexive equality, antisymmetry and transitivity over
// any three texts.
#include "fuzz.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  fuzz::Pieces pieces(fuzz::bytes(data, size), '\n');
  const std::string_view a = pieces.next(), b = pieces.next(), c = pieces.rest();
  const auto ab = update::compare_versions(a, b);
  const auto ba = update::compare_versions(b, a);
  FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
  FUZZ_CHECK(update::compare_versions(a, a) == 0);
  const auto bc = update::compare_versions(b, c);
  const auto ac = update::compare_versions(a, c);
  if (ab <= 0 && bc <= 0) FUZZ_CHECK(ac <= 0);
  if (ab == 0 && bc == 0) FUZZ_CHECK(ac == 0);
  return 0;
}
