#include "shell/assets.h"

#include <algorithm>

namespace ibis::shell {

const EmbeddedFile* find_embedded(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return nullptr;
  // Lookup is exact, so "../" cannot reach anything; refuse dot segments anyway for clarity.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == ".." || segment.empty()) return nullptr;
    start = end + 1;
  }
  const auto files = embedded_files();
  const auto it = std::lower_bound(files.begin(), files.end(), path,
                                   [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace ibis::shell
