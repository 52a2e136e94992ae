/*
 * Checks the paths the page asks the host to open and lists folders for its folder browser.
 * `item_inside` takes a path relative to a repository and resolves both the repository and the
 * item through the filesystem, following links and "..". It accepts the result only when it stays
 * under the repository root and is a regular file or a folder. `list_folders` resolves an absolute
 * path, or the home folder when the path is empty, and lists its subfolders sorted by name, links
 * to folders included. Each subfolder is marked as a repository when it holds a `.git` file or
 * folder, and `listing_json` turns the result into the page's JSON.
 */
#include "files/places.h"

#include <algorithm>

#include "base/json_writer.h"
#include "base/path.h"

namespace ibis::files {

namespace fs = std::filesystem;

namespace {

// `exists` is true for a `.git` folder and for a `.git` file alike. Any error reads as false.
bool holds_git(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / ".git", ec);
}

}  // namespace

Result<fs::path> item_inside(const fs::path& repo, const std::string& item) {
  const auto refused = [&item] { return fail("Not a file or folder inside the repository: " + item); };
  // A path holding a NUL byte is refused before any filesystem call.
  if (item.find('\0') != std::string::npos) return refused();
  const fs::path relative = utf8_path(item);
  // Only relative items are accepted, so an absolute path or a drive-rooted path is refused
  // outright.
  if (relative.is_absolute() || relative.has_root_name()) return refused();
  std::error_code ec;
  const fs::path root = fs::canonical(repo, ec);
  if (ec) return fail("The folder " + path_text(repo) + " no longer exists");
  // `canonical` fails for a missing item and follows links. A link that resolves outside the root,
  // or a path climbing out with "..", therefore fails the `path_within` check.
  const fs::path full = fs::canonical(root / relative, ec);
  if (ec || !path_within(root, full)) return refused();
  const auto type = fs::status(full, ec).type();
  // Fifos, sockets and devices are refused even inside the repository.
  if (ec || (type != fs::file_type::regular && type != fs::file_type::directory)) return refused();
  return full;
}

Result<FolderListing> list_folders(const std::string& path, const std::optional<std::string>& home) {
  std::string wanted = path;
  if (wanted.empty()) {
    if (!home) return fail("There is no home folder to start from");
    wanted = *home;
  }
  const fs::path given = utf8_path(wanted);
  if (!given.is_absolute()) return fail("Not a full path: " + wanted);
  std::error_code ec;
  // `weakly_canonical` resolves ".." and links. A missing path or a file then fails the directory
  // check with the same "No such folder" text.
  const fs::path folder = fs::weakly_canonical(given, ec);
  if (ec || !fs::is_directory(folder, ec)) return fail("No such folder: " + wanted);
  FolderListing out;
  out.path = path_text(folder);
  // At the filesystem root the parent path equals the folder itself, so `parent` stays none.
  if (folder.has_parent_path() && folder.parent_path() != folder) out.parent = path_text(folder.parent_path());
  out.repo = holds_git(folder);
  // Folders the process cannot read are skipped instead of failing the whole listing.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return fail(ec.message() + ": " + wanted);
  // An error while advancing ends the loop quietly, and the folders gathered so far are kept.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;  // follows links: a link to a folder is one
    const auto name = path_text(it->path().filename());
    out.folders.push_back({name, holds_git(it->path())});
  }
  // Names are compared byte by byte, so upper-case names sort before lower-case ones.
  std::sort(out.folders.begin(), out.folders.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

std::string listing_json(const FolderListing& listing) {
  JsonWriter w;
  w.begin_object().key("path").path(listing.path).key("parent").path_or_null(listing.parent);
  w.key("repo").boolean(listing.repo).key("folders").begin_array();
  for (const auto& f : listing.folders) w.begin_object().key("name").path(f.name).key("repo").boolean(f.repo).end_object();
  w.end_array().end_object();
  return w.take();
}

}  // namespace ibis::files
