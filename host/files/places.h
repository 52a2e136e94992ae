#pragma once
// Files and folders the page may ask the host to open or list.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace ibis::files {

// The file or folder `item` (relative to the repository, forward slashes; empty for the repository
// itself) as a full path, when it is an existing file or folder inside the repository once links
// are followed. Anything else is refused with a failure text.
Result<std::filesystem::path> item_inside(const std::filesystem::path& repo, const std::string& item);

struct FolderEntry {
  std::string name;
  bool repo = false;  // holds a .git folder or file
};

struct FolderListing {
  std::string path;                   // the folder, absolute and without . or .. parts
  std::optional<std::string> parent;  // none at the top
  bool repo = false;
  std::vector<FolderEntry> folders;   // sorted by name; links to folders included
};

// The folders in `path` (empty: the home folder).
Result<FolderListing> list_folders(const std::string& path, const std::optional<std::string>& home);

std::string listing_json(const FolderListing& listing);

}  // namespace ibis::files
