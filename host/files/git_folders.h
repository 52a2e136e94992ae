#pragma once
// Where a repository's git data lives when `.git` is a file rather than a folder: a linked worktree
// (its own folder under the main repository's `.git/worktrees`, sharing that repository's refs),
// a submodule (under the superproject's `.git/modules`) or a repository made with a separate git dir.
#include <filesystem>
#include <optional>
#include <string_view>

namespace ibis::files {

// The path a `.git` file names ("gitdir: <path>"), a relative one taken from `from` (the folder
// holding the file); none when the text is not such a line.
std::optional<std::filesystem::path> parse_gitdir_file(std::string_view text, const std::filesystem::path& from);

// The shared folder a linked worktree's `commondir` file names, a relative one taken from `git_dir`.
std::optional<std::filesystem::path> parse_commondir(std::string_view text, const std::filesystem::path& git_dir);

struct GitFolders {
  std::filesystem::path git_dir;     // HEAD, index and the worktree's own logs
  std::filesystem::path common_dir;  // refs, packed-refs, config, objects; the git dir itself when not shared
};

// Reads `root`/.git and the git dir's `commondir`; none when `.git` is a folder, missing or unreadable.
std::optional<GitFolders> outside_git_folders(const std::filesystem::path& root);

}  // namespace ibis::files
