// A public key file of ~/.ssh as a key record: the name from the file name, the content trimmed,
// files that are not text left out; and the list written for the page.
#include "fuzz.h"
#include "github/ssh_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  fuzz::Pieces pieces(fuzz::bytes(data, size), '\n');
  const std::string_view file = pieces.next();
  const std::string_view content = pieces.rest();
  std::vector<github::SshKey> keys;
  if (auto key = github::public_key_entry(file, content)) {
    FUZZ_CHECK(file.ends_with(".pub") && !key->name.empty());
    FUZZ_CHECK(key->name + ".pub" == file);
    FUZZ_CHECK(text::is_valid_utf8(key->public_key) && text::trim(key->public_key) == key->public_key);
    keys.push_back(*key);
  }
  keys.push_back({std::string(file), std::string(content)});
  FUZZ_CHECK(FUZZ_JSON(github::ssh_keys_json(keys)).size() == keys.size());
  if (github::is_allowed_key_name(file)) {
    FUZZ_CHECK(!file.empty() && file.find_first_of("/\\ \0", 0, 4) == std::string_view::npos);
  }
  return 0;
}
