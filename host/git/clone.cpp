#include "git/clone.h"

#include "base/path.h"
#include "git/action.h"

namespace ibis::git {

std::optional<std::filesystem::path> clone_parent(std::string_view dest) {
  // "/a/b/" names the folder b, so its parent is /a, not /a/b.
  while (!dest.empty() && dest.back() == '/') dest.remove_suffix(1);
  if (dest.empty()) return std::nullopt;  // an empty text or the root
  const std::filesystem::path path = utf8_path(dest);
  if (!path.is_absolute()) return std::nullopt;
  return path.parent_path();
}

Command clone_command(const std::filesystem::path& parent, const std::string& url, const std::string& dest,
                      const NetworkAuth& auth, bool submodules) {
  Command c = base_git_command(parent);
  add_network_auth(c, auth);
  // "--" keeps an address that begins with "-" from being read as an option.
  c.args.insert(c.args.end(), {"clone", "--progress"});
  if (submodules) c.args.emplace_back("--recurse-submodules");
  c.args.insert(c.args.end(), {"--", url, dest});
  return c;
}

Result<std::string> clone_repo(const std::string& url, const std::string& dest, const NetworkAuth& auth,
                               bridge::Channel& progress, bool submodules) {
  const auto parent = clone_parent(dest);
  if (!parent) return fail("Invalid folder");
  // A missing parent folder fails the start ("Cannot run git: ..."); the host creates nothing.
  GitRun how;
  how.on_segment = send_progress(progress);
  auto r = run_git(clone_command(*parent, url, dest, auth, submodules), how);
  if (!r) return r.failure();
  return dest;
}

}  // namespace ibis::git
