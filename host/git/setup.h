#pragma once
// Who commits (user.name and user.email, for every repository or for one) and new repositories.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ibis::git {

// A name or e-mail git could not write into a commit line (a line break, "<" or ">"); empty is
// allowed and means "not set".
Result<void> check_identity_value(std::string_view what, std::string_view value);

// {"global":{"name","email"},"local":{"name","email"} or null without a repository}; an unset
// value is "".
Result<std::string> identity(const std::optional<std::filesystem::path>& repo);

// Writes both values at one scope (`local` needs `repo`); an empty value is removed from that
// scope, so the other scope's value applies again.
Result<void> set_identity(const std::optional<std::filesystem::path>& repo, bool local, const std::string& name,
                          const std::string& email);

// `git init` of `path` (absolute; created when missing) with git's configured default branch,
// then README.md and .gitignore from the given bytes where the folder has none. A folder that is
// already a repository is refused. Answers the new repository's folder.
Result<std::string> init_repo(const std::string& path, const std::optional<std::string>& readme,
                              const std::optional<std::string>& gitignore);

}  // namespace ibis::git
