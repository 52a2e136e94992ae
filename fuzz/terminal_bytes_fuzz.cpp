// The terminal's output encoding: every block read from the terminal becomes a JSON array of its
// byte values, which must read back as exactly those bytes.
#include "fuzz.h"
#include "terminal/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  const std::string_view in = fuzz::bytes(data, size);
  const std::string json = terminal::byte_array_json(in);
  const auto parsed = FUZZ_JSON(json);
  FUZZ_CHECK(parsed.is_array());
  FUZZ_CHECK(parsed.size() == in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    FUZZ_CHECK(parsed[i].is_number_unsigned());
    FUZZ_CHECK(parsed[i].get<unsigned>() == static_cast<unsigned char>(in[i]));
  }
  return 0;
}
