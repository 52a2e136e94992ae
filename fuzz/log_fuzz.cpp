// The commit log and file history readers: any bytes as git's output give a JSON array of records
// whose views point into that output.
#include "fuzz.h"
#include "git/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  const std::string_view in = fuzz::bytes(data, size);

  const auto commits = git::parse_log(in);
  for (const auto& c : commits) {
    for (const auto part : {c.hash, c.parents, c.author, c.email, c.refs, c.subject}) FUZZ_CHECK(fuzz::inside(part, in));
    for (const auto parent : git::parent_hashes(c.parents)) FUZZ_CHECK(!parent.empty() && fuzz::inside(parent, c.parents));
  }
  const auto log = FUZZ_JSON(git::log_json(in));
  FUZZ_CHECK(log.is_array() && log.size() == commits.size());

  // The file history: the first line of the input is the path asked for.
  fuzz::Pieces pieces(in, '\n');
  const std::string_view path = pieces.next();
  const std::string_view output = pieces.rest();
  const auto history = git::parse_file_log(output, path);
  for (const auto& fc : history) {
    FUZZ_CHECK(fuzz::inside(fc.path, output) || fc.path == path || fuzz::inside(fc.path, in));
    if (fc.old_path) FUZZ_CHECK(fuzz::inside(*fc.old_path, output));
  }
  const auto files = FUZZ_JSON(git::file_log_json(output, path));
  FUZZ_CHECK(files.is_array() && files.size() == history.size());
  return 0;
}
