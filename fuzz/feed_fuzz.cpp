// The update feed record and the installer name taken from it: an accepted record always holds
// usable values, and the installer name can never leave the download folder.
#include "fuzz.h"
#include "update/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  const std::string_view in = fuzz::bytes(data, size);

  if (const auto u = update::read_feed(in)) {
    FUZZ_CHECK(!u->version.empty());
    FUZZ_CHECK(u->url.starts_with("https://"));
    FUZZ_CHECK(u->sha256.size() == 64 && u->sha256.find_first_not_of("0123456789abcdef") == std::string::npos);
  } else {
    FUZZ_CHECK(!u.error().empty());
  }

  if (const auto name = update::installer_name(in)) {
    FUZZ_CHECK(!name->empty() && *name != "." && *name != "..");
    FUZZ_CHECK(name->find_first_of("/\\") == std::string::npos);
  }

  const std::string base(in.substr(0, in.find('\0')));
  const std::string chosen = update::feed_base(base, "https://example.invalid/");
  FUZZ_CHECK(chosen.empty() || chosen.back() != '/');
  FUZZ_CHECK(text::is_valid_utf8(chosen));
  return 0;
}
