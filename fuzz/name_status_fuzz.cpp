// git's NUL-separated name-status list, read one entry at a time and as a whole.
#include "fuzz.h"
#include "git/name_status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  const std::string_view in = fuzz::bytes(data, size);
  const auto entries = git::parse_name_status(in);
  ibis::JsonWriter w;
  w.begin_array();
  for (const auto& e : entries) {
    FUZZ_CHECK(!e.path.empty() && fuzz::inside(e.path, in));
    FUZZ_CHECK(e.code.size() == 1);
    FUZZ_CHECK(e.old_path.has_value() == (e.code == "R" || e.code == "C"));
    if (e.old_path) FUZZ_CHECK(!e.old_path->empty() && fuzz::inside(*e.old_path, in));
    git::write_status_entry(w, e);
  }
  w.end_array();
  FUZZ_CHECK(FUZZ_JSON(w.str()).size() == entries.size());

  // The first entry alone is the same as the first of the whole list.
  git::NameStatusReader reader(in);
  const auto first = reader.next();
  FUZZ_CHECK(first.has_value() == !entries.empty());
  if (first) FUZZ_CHECK(first->path == entries.front().path && first->code == entries.front().code);
  return 0;
}
