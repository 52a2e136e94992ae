#pragma once
// git's name-status list in -z form ("M\0path\0R100\0old\0new\0..."), as printed by `log
// --name-status -z`, `diff --name-status -z` and `diff-tree --name-status -z`. Shared by file_log,
// commit_show and anything else that lists changed files.
#include <optional>
#include <string_view>
#include <vector>

#include "base/json_writer.h"

namespace ibis::git {

// One changed file. Views point into the bytes that were read.
struct NameStatusEntry {
  std::string_view path;                     // the path after the change (the new name for R/C)
  std::optional<std::string_view> old_path;  // only for R and C: the name before
  std::string_view code;                     // the change letter alone (A, M, D, T, R, C, ...)
};

// Reads entries one at a time, so a caller that wants only the first does not walk the rest.
// Empty tokens (doubled NULs) are skipped; the score digits after a letter (R100, C75) are dropped.
// An entry cut off in the middle (a status without its path, R/C without the second path) is not
// returned and ends the list.
class NameStatusReader {
 public:
  explicit NameStatusReader(std::string_view bytes) : rest_(bytes) {}
  std::optional<NameStatusEntry> next();

 private:
  std::optional<std::string_view> token();
  std::string_view rest_;
  bool done_ = false;
};

std::vector<NameStatusEntry> parse_name_status(std::string_view bytes);

// Writes the shared changed-file record {path, old_path, code}, members in this order.
void write_status_entry(JsonWriter& w, std::string_view path,
                        std::optional<std::string_view> old_path, std::string_view code);
inline void write_status_entry(JsonWriter& w, const NameStatusEntry& e) {
  write_status_entry(w, e.path, e.old_path, e.code);
}

}  // namespace ibis::git
