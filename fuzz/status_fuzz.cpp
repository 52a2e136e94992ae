// The working-tree status reader (`status --porcelain=v2 -z`) and the prepared message reader.
#include "fuzz.h"
#include "git/status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  const std::string_view in = fuzz::bytes(data, size);

  const auto lists = git::parse_porcelain_v2(in);
  std::size_t count = 0;
  // The same checks run over all three lists, and their sizes are summed for the JSON count check.
  for (const auto* list : {&lists.staged, &lists.unstaged, &lists.conflicted}) {
    for (const auto& e : *list) {
      // Paths must be views into the input rather than copies, and carry no NUL.
      FUZZ_CHECK(fuzz::inside(e.path, in));
      if (e.old_path) FUZZ_CHECK(fuzz::inside(*e.old_path, in));
      FUZZ_CHECK(e.code.size() == 1);
      FUZZ_CHECK(e.path.find('\0') == std::string_view::npos);
    }
    count += list->size();
  }
  const auto message = git::prepared_message(in);
  // A found message must be valid UTF-8, non-empty and already trimmed.
  if (message) {
    FUZZ_CHECK(text::is_valid_utf8(*message));
    FUZZ_CHECK(!message->empty() && text::trim(*message) == *message);
  }
  // The written arrays together must hold every parsed entry.
  const auto json = FUZZ_JSON(git::status_json(lists, std::string_view("merge"), message));
  FUZZ_CHECK(json.at("staged").size() + json.at("unstaged").size() + json.at("conflicted").size() == count);
  (void)git::resolve_git_path("/repo", in);
  return 0;
}
