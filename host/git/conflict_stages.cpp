#include "git/conflict_stages.h"

#include "base/json_writer.h"
#include "base/parse.h"
#include "base/text.h"
#include "git/runner.h"

namespace ibis::git {

std::vector<StageEntry> parse_unmerged(std::string_view output, std::string_view path) {
  std::vector<StageEntry> entries;
  while (!output.empty()) {
    std::string_view record = parse::next_field(output, '\0');
    const auto tab = record.find('\t');
    if (tab == std::string_view::npos || record.substr(tab + 1) != path) continue;
    std::string_view head = record.substr(0, tab);
    const auto mode = parse::next_field(head, ' ');
    const auto object = parse::next_field(head, ' ');
    if (mode.empty() || object.empty() || head.size() != 1 || head[0] < '1' || head[0] > '3') continue;
    entries.push_back({std::string(mode), std::string(object), head[0] - '0', std::string(path)});
  }
  return entries;
}

namespace {

Result<std::vector<StageEntry>> unmerged(const std::filesystem::path& repo, const std::string& path) {
  auto listed = run_git(repo, {"ls-files", "-u", "-z", "--", path});
  if (!listed) return listed.failure();
  auto entries = parse_unmerged(*listed, path);
  if (entries.empty()) return fail(path + " is not in conflict");
  return entries;
}

bool is_regular_file(std::string_view mode) { return mode == "100644" || mode == "100755"; }

}  // namespace

Result<ConflictStages> conflict_stages(const std::filesystem::path& repo, const std::string& path) {
  auto entries = unmerged(repo, path);
  if (!entries) return entries.failure();
  ConflictStages stages;
  for (const auto& entry : *entries) {
    std::optional<std::string>& side = entry.stage == 1 ? stages.base : entry.stage == 2 ? stages.ours : stages.theirs;
    if (!is_regular_file(entry.mode)) {
      stages.binary = true;
      side = std::string();
      continue;
    }
    Command c = base_git_command(repo);
    c.args.insert(c.args.end(), {"cat-file", "blob", entry.object});
    GitRun how;
    how.output_cap = kStageLimit + 1;
    auto bytes = run_git(c, how);
    if (!bytes) return bytes.failure();
    if (bytes->size() > kStageLimit) return fail(path + " is too large for the merge editor");
    if (std::string_view(*bytes).substr(0, 8000).find('\0') != std::string_view::npos) stages.binary = true;
    side = std::move(*bytes);
  }
  return stages;
}

std::string conflict_stages_json(const ConflictStages& stages) {
  std::size_t size = 64;
  for (const auto* side : {&stages.base, &stages.ours, &stages.theirs}) size += side->value_or(std::string()).size();
  JsonWriter w(size + size / 8);
  w.begin_object()
      .key("base").path_or_null(stages.base)
      .key("ours").path_or_null(stages.ours)
      .key("theirs").path_or_null(stages.theirs)
      .key("binary").boolean(stages.binary)
      .end_object();
  return w.take();
}

Result<void> resolve_conflict(const std::filesystem::path& repo, const std::string& path, const std::string& bytes) {
  auto entries = unmerged(repo, path);
  if (!entries) return entries.failure();
  std::string mode;
  for (int wanted : {2, 3}) {
    for (const auto& entry : *entries) {
      if (mode.empty() && entry.stage == wanted) mode = entry.mode;
    }
  }
  if (!is_regular_file(mode)) return fail(path + " is not a text file on either side");
  // Standard input without --path is hashed as it is: no filter changes the bytes.
  Command hash = base_git_command(repo);
  hash.args.insert(hash.args.end(), {"hash-object", "-w", "--stdin"});
  GitRun how;
  how.input = bytes;
  auto object = run_git(hash, how);
  if (!object) return object.failure();
  const std::string id(text::trim(*object));
  // The stage-0 entry takes the place of the three stages.
  if (auto set = run_git(repo, {"update-index", "--cacheinfo", mode + "," + id + "," + path}); !set) return set.failure();
  if (auto written = run_git(repo, {"checkout-index", "-f", "--", path}); !written) return written.failure();
  return {};
}

void register_conflict_stage_commands(bridge::CommandTable& table) {
  using bridge::ArgType;
  using bridge::Args;
  table.add({"conflict_stages",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"path", ArgType::Text}},
             [](const Args& a) -> Result<std::string> {
               auto stages = conflict_stages(a.path("repo"), a.text("path"));
               if (!stages) return stages.failure();
               return conflict_stages_json(*stages);
             }});
  table.add({"resolve_conflict",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"path", ArgType::Text}, {"content", ArgType::Text}},
             [](const Args& a) {
               return bridge::null_or_failure(resolve_conflict(a.path("repo"), a.text("path"), a.text("content")));
             }});
}

}  // namespace ibis::git
