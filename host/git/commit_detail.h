#pragma once
// One commit: its header, full message and changed files, and one file's patch in it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "git/diff.h"

namespace ibis::git {

struct ChangedFile {
  std::string path;
  std::optional<std::string> old_path;  // renames and copies
  std::string code;                     // git's change letter
};

struct CommitDetail {
  std::string hash;
  std::vector<std::string> parents;  // first parent first
  std::string author;
  std::string email;
  std::int64_t time = 0;  // author date; 0 when unreadable
  std::string message;    // trimmed
  std::vector<ChangedFile> files;
};

// The output of `show --no-patch --format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%B`: every member but
// `files`. Fails with "Cannot read the commit" when there are fewer than six fields; the message
// keeps any 0x1F of its own.
Result<CommitDetail> parse_commit_header(std::string_view show_output);

// The files against the first parent (every file, as added, for a root commit).
Result<CommitDetail> commit_show(const std::filesystem::path& repo, const std::string& hash);

// One file's patch in a commit: against `parent`, or the commit's own patch when it has none.
// `old_path` names the file before a rename.
Result<std::string> commit_file_diff(const std::filesystem::path& repo, const std::string& hash,
                                     const std::optional<std::string>& parent, const std::string& path,
                                     const std::optional<std::string>& old_path, Whitespace ws = Whitespace::Exact);

std::string commit_detail_json(const CommitDetail& detail);

}  // namespace ibis::git
