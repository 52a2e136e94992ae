#include "git/lfs.h"

#include "base/json_writer.h"
#include "base/text.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

// Lines split at LF, CRs at their ends removed.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view line = text.substr(start, lf - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    start = lf + 1;
  }
}

}  // namespace

std::vector<std::string> parse_lfs_track(std::string_view output) {
  std::vector<std::string> patterns;
  for_each_line(output, [&](std::string_view line) {
    if (!text::starts_with(line, "    ")) return;
    const std::string_view trimmed = text::trim(line);
    const auto open = trimmed.rfind(" (");
    if (open == std::string_view::npos) return;
    patterns.emplace_back(trimmed.substr(0, open));
  });
  return patterns;
}

std::vector<LfsFile> parse_lfs_files(std::string_view output) {
  std::vector<LfsFile> files;
  for_each_line(output, [&](std::string_view line) {
    const auto first = line.find(' ');
    if (first == std::string_view::npos) return;
    const auto second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view marker = line.substr(first + 1, second - first - 1);
    const std::string_view rest = line.substr(second + 1);
    const auto open = rest.rfind(" (");
    if (open == std::string_view::npos) return;
    std::string_view size = rest.substr(open + 2);
    while (!size.empty() && size.back() == ')') size.remove_suffix(1);
    files.push_back({std::string(rest.substr(0, open)), std::string(size), marker == "*"});
  });
  return files;
}

Result<LfsInfo> lfs_info(const std::filesystem::path& repo) {
  LfsInfo info;
  if (!run_git(repo, {"lfs", "version"})) return info;
  info.installed = true;
  auto tracked = run_git(repo, {"lfs", "track"});
  if (!tracked) return tracked.failure();
  info.patterns = parse_lfs_track(*tracked);
  if (auto listed = run_git(repo, {"lfs", "ls-files", "--size"})) info.files = parse_lfs_files(*listed);
  return info;
}

std::string lfs_info_json(const LfsInfo& info) {
  JsonWriter w(256 + 96 * info.files.size());
  w.begin_object()
      .key("installed").boolean(info.installed)
      .key("patterns").string_array(info.patterns)
      .key("files").begin_array();
  for (const auto& f : info.files)
    w.begin_object().key("path").string(f.path).key("size").string(f.size).key("local").boolean(f.local).end_object();
  w.end_array().end_object();
  return w.take();
}

}  // namespace ibis::git
