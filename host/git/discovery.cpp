#include "git/discovery.h"

#include <algorithm>
#include <system_error>

#include "base/path.h"
#include "git/runner.h"

namespace ibis::git {

Result<std::string> repo_root(const std::string& path) {
  std::filesystem::path folder = utf8_path(path);
  std::error_code ec;
  const auto st = std::filesystem::status(folder, ec);
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st)) {
    folder = folder.parent_path();
    if (folder.empty()) folder = ".";
  }
  auto out = run_git(folder, {"rev-parse", "--show-toplevel"});
  if (!out) return out;
  // Only git's line break goes: on this system a folder name may end with a space.
  std::string root = std::move(*out);
  if (!root.empty() && root.back() == '\n') root.pop_back();
  if (!root.empty() && root.back() == '\r') root.pop_back();
  return root;
}

Result<void> trust_repo(const std::string& path) {
  // Run outside any repository, so no repository's own configuration takes part.
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  auto out = run_git(temp, {"config", "--global", "--add", "safe.directory", path});
  if (!out) return out.failure();
  return {};
}

Result<std::vector<std::string>> repos_in(const std::string& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(utf8_path(path), ec);
  if (ec) return fail(ec.message());
  std::vector<std::string> found;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto entry = it->path();
    std::error_code probe;
    if (std::filesystem::exists(entry / ".git", probe) && !probe) found.push_back(path_text(entry));
  }
  if (ec) return fail(ec.message());
  std::sort(found.begin(), found.end());  // std::string compares bytes as unsigned char
  return found;
}

}  // namespace ibis::git
