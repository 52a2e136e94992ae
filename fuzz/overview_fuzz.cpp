// The overview readers: branches with tracking counts, remote-tracking branches, stashes and plain
// line lists, and the overview record written from them.
#include "fuzz.h"
#include "git/overview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  const std::string_view in = fuzz::bytes(data, size);

  git::Overview o;
  o.branches = git::parse_branches(in);
  for (const auto& b : o.branches) {
    for (const auto part : {b.name, b.upstream, b.hash}) FUZZ_CHECK(fuzz::inside(part, in));
    FUZZ_CHECK(!(b.current && b.elsewhere));
  }
  o.remote_branches = git::parse_remote_branches(in);
  for (const auto r : o.remote_branches) FUZZ_CHECK(r.find('/') != std::string_view::npos);
  o.stashes = git::parse_stashes(in);
  o.tags = git::parse_lines(in);
  o.remotes = o.tags;
  (void)git::parse_tracking(in);
  if (!o.tags.empty()) {
    o.head = o.tags.front();
    o.head_hash = o.tags.back();
  }
  const auto json = FUZZ_JSON(git::overview_json(o));
  FUZZ_CHECK(json.at("branches").size() == o.branches.size());
  FUZZ_CHECK(json.at("stashes").size() == o.stashes.size());
  return 0;
}
