#pragma once
// Turning a folder the user picked into a repository: its top-level folder, trusting a repository
// another user owns, and the repositories directly inside a folder that is none.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace ibis::git {

// The top-level folder as git prints it; a file resolves through the folder that holds it.
Result<std::string> repo_root(const std::string& path);

// Adds `path` to git's global safe.directory list, as given (twice when asked twice).
Result<void> trust_repo(const std::string& path);

// Full paths of the entries of `path` holding a ".git" file or folder, in UTF-8 byte order.
Result<std::vector<std::string>> repos_in(const std::string& path);

}  // namespace ibis::git
