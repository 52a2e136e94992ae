#pragma once
// The three index stages of a conflicted file, read as bytes for the merge editor, and the writing
// of its result: the bytes go into the index as the merged entry and git writes the working file
// from there, so the file's mode, its filters and its line-ending rules are git's own.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/command_table.h"

namespace ibis::git {

// One entry of `ls-files -u -z`: "<mode> <object> <stage>\t<path>".
struct StageEntry {
  std::string mode;
  std::string object;
  int stage = 0;
  std::string path;
};
// The entries for exactly `path` (a pathspec also matches what lies below a folder of that name);
// lines that do not have the form are skipped.
std::vector<StageEntry> parse_unmerged(std::string_view ls_files_output, std::string_view path);

// The bytes of each stage; nothing where the stage is absent (added on both sides: no base;
// deleted on one side: no ours or no theirs).
struct ConflictStages {
  std::optional<std::string> base;
  std::optional<std::string> ours;
  std::optional<std::string> theirs;
  bool binary = false;  // a NUL in the first 8000 bytes of a side (git's own test), a link or a submodule
};

// No side may be larger than this; the editor is for text people read.
inline constexpr std::size_t kStageLimit = std::size_t{16} << 20;

// Fails when the file is not in conflict.
Result<ConflictStages> conflict_stages(const std::filesystem::path& repo, const std::string& path);
// Each side in the escaped form of text::escape_bytes, so bytes that are not UTF-8 survive the trip.
std::string conflict_stages_json(const ConflictStages& stages);

// Records `bytes` as the merged file (stage 0, the mode ours had, else theirs') and writes the
// working file from the index. Fails, writing nothing, when the file is not in conflict.
Result<void> resolve_conflict(const std::filesystem::path& repo, const std::string& path, const std::string& bytes);

// conflict_stages and resolve_conflict.
void register_conflict_stage_commands(bridge::CommandTable& table);

}  // namespace ibis::git
