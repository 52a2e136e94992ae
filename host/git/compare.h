#pragma once
// Two commits side by side, or a commit and the working tree: the files that differ between them
// and one file's diff. Either side may be any revision git reads (a branch, a tag, a hash).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "git/commit_detail.h"

namespace ibis::git {

// A revision from the page goes where git also reads options; one starting with '-' (or empty) is
// refused with "Invalid revision: <it>".
Result<void> check_revision_text(const std::string& revision);

// Either side may be none, the working tree (not both): the working tree as `from` reads the
// diff the other way round (`diff -R`).
struct Comparison {
  std::optional<std::string> from;  // the commit `from` named, as a full hash; none for the working tree
  std::optional<std::string> to;    // likewise
  std::vector<ChangedFile> files;  // as `diff --name-status -M` lists them, renames paired
};

// The working tree counts its tracked files only, as `git diff <commit>` does. A revision that
// names nothing fails with "Unknown revision: <it>", one that names a tree or blob with "Not a
// commit: <it>"; two working trees with "Nothing to compare".
Result<Comparison> compare_files(const std::filesystem::path& repo, const std::optional<std::string>& from,
                                 const std::optional<std::string>& to);

// One file's patch from `from` to `to` (none: the working tree); `old_path` names the file on the
// `from` side of a rename.
Result<std::string> compare_file_diff(const std::filesystem::path& repo, const std::optional<std::string>& from,
                                      const std::optional<std::string>& to, const std::string& path,
                                      const std::optional<std::string>& old_path);

std::string comparison_json(const Comparison& comparison);

}  // namespace ibis::git
