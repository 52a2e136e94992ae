// What Git LFS prints: tracked patterns and the file list with sizes.
#include "fuzz.h"
#include "git/lfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  const std::string_view in = fuzz::bytes(data, size);
  git::LfsInfo info;
  info.installed = true;
  info.patterns = git::parse_lfs_track(in);
  // Every parsed pattern must be a single line; a newline left inside one aborts the run.
  for (const auto& p : info.patterns) FUZZ_CHECK(p.find('\n') == std::string::npos);
  info.files = git::parse_lfs_files(in);
  for (const auto& f : info.files) FUZZ_CHECK(f.path.find('\n') == std::string::npos);
  // FUZZ_JSON aborts unless the output is strict JSON in valid UTF-8, and the counts below need
  // one element per parsed pattern and file.
  const auto json = FUZZ_JSON(git::lfs_info_json(info));
  FUZZ_CHECK(json.at("patterns").size() == info.patterns.size());
  FUZZ_CHECK(json.at("files").size() == info.files.size());
  return 0;
}
