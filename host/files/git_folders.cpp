/*
 * Finds where a repository's git data lives when its `.git` is a file. The `.git` file's "gitdir:
 * " line names the git dir, and that dir's optional `commondir` file names the shared folder.
 * Relative paths are taken from the folder holding the file, and all paths are normalized
 * lexically without touching the disk. `outside_git_folders` then checks that each named folder
 * exists. It falls back to the git dir as the shared folder when `commondir` is missing,
 * unreadable or names no folder.
 */
#include "files/git_folders.h"

#include "base/path.h"
#include "platform/files.h"

namespace ibis::files {

namespace {

std::string_view trimmed(std::string_view text) {
  // Only the line break goes, as git reads it: a folder name may end with a space.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// An absolute path is kept as is and a relative one is joined to `base`. For example,
// "../.git/modules/lib" from "/super/lib" normalizes to "/super/.git/modules/lib".
std::filesystem::path from_base(std::string_view text, const std::filesystem::path& base) {
  const auto p = utf8_path(text);
  return (p.is_absolute() ? p : base / p).lexically_normal();
}

}  // namespace

std::optional<std::filesystem::path> parse_gitdir_file(std::string_view text, const std::filesystem::path& from) {
  constexpr std::string_view prefix = "gitdir: ";
  if (!text.starts_with(prefix)) return std::nullopt;
  const auto line = trimmed(text.substr(prefix.size()));
  // After the trailing line break is trimmed, any other line break means more than one line, and
  // the text is refused.
  if (line.empty() || line.find('\n') != std::string_view::npos) return std::nullopt;
  return from_base(line, from);
}

std::optional<std::filesystem::path> parse_commondir(std::string_view text, const std::filesystem::path& git_dir) {
  const auto line = trimmed(text);
  if (line.empty() || line.find('\n') != std::string_view::npos) return std::nullopt;
  return from_base(line, git_dir);
}

std::optional<GitFolders> outside_git_folders(const std::filesystem::path& root) {
  std::error_code ec;
  const auto dot_git = root / ".git";
  // A `.git` folder, a missing `.git` or an unreadable status all end here with none.
  if (!std::filesystem::is_regular_file(dot_git, ec)) return std::nullopt;
  auto text = platform::read_file(dot_git);
  // Gives none when the read fails or yields no text.
  if (!text || !*text) return std::nullopt;
  auto git_dir = parse_gitdir_file(**text, root);
  if (!git_dir || !std::filesystem::is_directory(*git_dir, ec)) return std::nullopt;
  // Until a `commondir` proves otherwise, the git dir is its own shared folder.
  GitFolders folders{*git_dir, *git_dir};
  auto common = platform::read_file(*git_dir / "commondir");
  if (common && *common) {
    // A `commondir` naming a folder that does not exist is ignored, and the git dir stays in use
    // as the shared folder.
    if (auto dir = parse_commondir(**common, *git_dir); dir && std::filesystem::is_directory(*dir, ec))
      folders.common_dir = *dir;
  }
  return folders;
}

}  // namespace ibis::files
