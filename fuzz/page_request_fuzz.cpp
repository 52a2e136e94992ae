// What the page and the browser send the shell: a request envelope, dropped file URIs and the Host
// header of browser mode. Requests are read or refused, dropped URIs give only absolute local
// paths, and no Host but our own name with our own port passes.
#include <vector>

#include "fuzz.h"
#include "shell/envelope.h"
#include "shell/security.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  const std::string_view in = fuzz::bytes(data, size);

  if (auto request = shell::parse_page_request(in)) {
    FUZZ_CHECK(request->args && request->args->is_object());
    const Result<std::string> failure = fail(request->name);
    FUZZ_JSON(shell::reply_text(failure, "{}"));
  }
  const auto json = nlohmann::json::parse(in, nullptr, false);
  if (!json.is_discarded()) (void)shell::channel_id(json);

  std::vector<std::string> uris;
  fuzz::Pieces lines(in, '\n');
  while (!lines.rest().empty()) uris.emplace_back(lines.next());
  uris.emplace_back(lines.next());
  for (const auto& path : shell::paths_from_uris(uris)) {
    FUZZ_CHECK(!path.empty() && path.front() == '/');
    FUZZ_CHECK(path.find('\0') == std::string::npos);
  }

  if (shell::host_allowed(in, 4242)) {
    FUZZ_CHECK(in == "127.0.0.1:4242" || (in.size() == 14 && in.ends_with(":4242")));
  }
  FUZZ_CHECK(!shell::token_matches(in, "0123456789abcdef") || in == "0123456789abcdef");
  return 0;
}
