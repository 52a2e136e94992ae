#pragma once
// Appending patterns to the repository's top-level .gitignore and asking git which paths it then
// ignores. The file is edited as bytes: what is there stays byte for byte, valid UTF-8 or not.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::git {

// A pattern is one line of the file; one holding CR or LF would write several.
Result<void> check_ignore_patterns(const std::vector<std::string>& patterns);

// The bytes to append to `existing` for `patterns`: each pattern that is not already a line of
// `existing` (CRs at a line's end ignored), ended like the file's lines (CR LF when the file has
// any CR LF), after a line break for a file that does not end with one. Presence is tested against
// `existing` only, so a pattern given twice is appended twice. Empty when nothing is missing.
std::string ignore_file_additions(std::string_view existing, const std::vector<std::string>& patterns);

// `check-ignore -z` output: the paths git echoed.
std::vector<std::string> parse_check_ignore(std::string_view output);

// Appends the missing patterns (writing nothing when none is missing), then returns the elements
// of `paths` that git ignores; no git run for empty `paths`.
Result<std::vector<std::string>> ignore_paths(const std::filesystem::path& repo,
                                              const std::vector<std::string>& patterns,
                                              const std::vector<std::string>& paths);

}  // namespace ibis::git
