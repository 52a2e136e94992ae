#include "git/compare.h"

#include "base/json_writer.h"
#include "base/text.h"
#include "git/name_status.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

// The diff's options up to its revisions: a commit against the working tree is `diff <commit>`,
// the working tree against a commit the same read backwards. Refuses what git would take as an
// option and two working trees.
Result<std::vector<std::string>> diff_args(const std::optional<std::string>& from, const std::optional<std::string>& to,
                                           std::vector<std::string> options) {
  if (!from && !to) return fail("Nothing to compare");
  for (const auto* side : {&from, &to})
    if (*side)
      if (auto ok = check_revision_text(**side); !ok) return ok.failure();
  std::vector<std::string> args;
  // A diff against the working tree must not take index.lock to refresh stale stat data (an
  // action started meanwhile would fail), as in the changes view.
  if (!from || !to) args = {"-c", "diff.autoRefreshIndex=false"};
  args.emplace_back("diff");
  for (auto& o : options) args.push_back(std::move(o));
  if (!from) args.emplace_back("-R");
  args.emplace_back("--end-of-options");
  args.push_back(from ? *from : *to);
  if (from && to) args.push_back(*to);
  args.emplace_back("--");
  return args;
}

}  // namespace

Result<void> check_revision_text(const std::string& revision) {
  if (revision.empty() || revision.starts_with("-")) return fail("Invalid revision: " + revision);
  return {};
}

Result<Comparison> compare_files(const std::filesystem::path& repo, const std::optional<std::string>& from,
                                 const std::optional<std::string>& to) {
  if (auto checked = diff_args(from, to, {}); !checked) return checked.failure();
  // Each side is fixed to one commit first, so the list and every file's diff read the same two
  // commits even when a branch moves meanwhile.
  std::vector<const std::string*> named;
  std::vector<std::vector<std::string>> runs;
  for (const auto* side : {&from, &to}) {
    if (!*side) continue;
    named.push_back(&**side);
    runs.push_back({"rev-parse", "--verify", "--quiet", "--end-of-options", **side + "^{commit}"});
  }
  auto resolved = run_git_together(repo, std::move(runs));
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    if (!resolved[i]) {
      // --quiet leaves an unknown name without a message; any other failure keeps git's own.
      if (resolved[i].error().empty()) return fail("Unknown revision: " + *named[i]);
      // A tag of a tree or a blob: git's own text would name the "^{commit}" added above.
      if (resolved[i].error().find("expected commit type") != std::string::npos) return fail("Not a commit: " + *named[i]);
      return resolved[i].failure();
    }
    hashes.emplace_back(text::trim(*resolved[i]));
  }
  Comparison c;
  std::size_t next = 0;
  if (from) c.from = hashes[next++];
  if (to) c.to = hashes[next++];
  auto args = diff_args(c.from, c.to, {"--name-status", "-z", "-M"});
  if (!args) return args.failure();
  auto listed = run_git(repo, std::move(*args));
  if (!listed) return listed.failure();
  NameStatusReader reader(*listed);
  while (auto e = reader.next()) {
    ChangedFile f{std::string(e->path), std::nullopt, std::string(e->code)};
    if (e->old_path) f.old_path = std::string(*e->old_path);
    c.files.push_back(std::move(f));
  }
  return c;
}

Result<std::string> compare_file_diff(const std::filesystem::path& repo, const std::optional<std::string>& from,
                                      const std::optional<std::string>& to, const std::string& path,
                                      const std::optional<std::string>& old_path) {
  auto args = diff_args(from, to, {"-M"});
  if (!args) return args.failure();
  args->push_back(path);
  if (old_path) args->push_back(*old_path);
  return run_git_diff(repo, std::move(*args));
}

std::string comparison_json(const Comparison& c) {
  JsonWriter w(128 * (c.files.size() + 2));
  w.begin_object()
      .key("from").string_or_null(c.from ? std::optional<std::string_view>(*c.from) : std::nullopt)
      .key("to").string_or_null(c.to ? std::optional<std::string_view>(*c.to) : std::nullopt)
      .key("files").begin_array();
  for (const auto& f : c.files) {
    std::optional<std::string_view> old_path;
    if (f.old_path) old_path = *f.old_path;
    write_status_entry(w, f.path, old_path, f.code);
  }
  w.end_array().end_object();
  return w.take();
}

}  // namespace ibis::git
