/*
 * Runs `git lfs version`, `git lfs track` and `git lfs ls-files --size` in a repository, parses
 * their text line by line into patterns and file entries, and writes the result as JSON. lfs_info
 * calls the parsers in a fixed order: the version probe only sets `installed`, a failing pattern
 * listing fails the whole result, and a failing file listing leaves `files` empty.
 */
#include "git/lfs.h"

#include <array>

#include "base/json_writer.h"
#include "base/parse.h"
#include "base/text.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

// Calls `f` once for each line that parse::LineReader yields from `text`.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  parse::LineReader lines(text);
  while (auto line = lines.next()) f(*line);
}

}  // namespace

std::vector<std::string> parse_lfs_track(std::string_view output) {
  std::vector<std::string> patterns;
  for_each_line(output, [&](std::string_view line) {
    // Only lines indented by four spaces hold patterns; a line with three spaces is skipped as
    // well.
    if (!line.starts_with("    ")) return;
    const std::string_view trimmed = text::trim(line);
    // The last " (" is taken, so "my (1).zip (.gitattributes)" keeps "my (1).zip"; a line without
    // it is dropped.
    const auto open = trimmed.rfind(" (");
    if (open == std::string_view::npos) return;
    patterns.emplace_back(trimmed.substr(0, open));
  });
  return patterns;
}

std::vector<LfsFile> parse_lfs_files(std::string_view output) {
  std::vector<LfsFile> files;
  for_each_line(output, [&](std::string_view line) {
    // "<oid> <marker> <path> (<size>)": the path may hold spaces, so only two fields are cut off.
    std::array<std::string_view, 3> f;
    // Fewer than three fields, such as "onlyoneSpace x" or an empty line, skip the line.
    if (parse::split_at_most(line, ' ', f) != f.size()) return;
    const std::string_view marker = f[1];
    const std::string_view rest = f[2];
    // The last " (" splits "dir with space/a (b).bin (12 B)" into that path and the size "12 B".
    const auto open = rest.rfind(" (");
    if (open == std::string_view::npos) return;
    std::string_view size = rest.substr(open + 2);
    while (!size.empty() && size.back() == ')') size.remove_suffix(1);
    // Only the marker "*" counts as local; "-", "?" and anything else give false.
    files.push_back({std::string(rest.substr(0, open)), std::string(size), marker == "*"});
  });
  return files;
}

Result<LfsInfo> lfs_info(const std::filesystem::path& repo) {
  LfsInfo info;
  // A failing version probe is a result with `installed` false, not a failure.
  if (!run_git(repo, {"lfs", "version"})) return info;
  info.installed = true;
  auto tracked = run_git(repo, {"lfs", "track"});
  if (!tracked) return tracked.failure();
  info.patterns = parse_lfs_track(*tracked);
  // A failing file listing is ignored.
  if (auto listed = run_git(repo, {"lfs", "ls-files", "--size"})) info.files = parse_lfs_files(*listed);
  return info;
}

std::string lfs_info_json(const LfsInfo& info) {
  // About 96 bytes for each file, plus room for the rest.
  JsonWriter w(256 + 96 * info.files.size());
  w.begin_object()
      .key("installed").boolean(info.installed)
      .key("patterns").string_array(info.patterns)
      .key("files").begin_array();
  for (const auto& f : info.files)
    w.begin_object().key("path").path(f.path).key("size").string(f.size).key("local").boolean(f.local).end_object();
  w.end_array().end_object();
  return w.take();
}

}  // namespace ibis::git
