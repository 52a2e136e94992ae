#include "git/commit_detail.h"

#include "base/json_writer.h"
#include "base/text.h"
#include "git/diff.h"
#include "git/name_status.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

std::vector<std::string> split_white_space(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\n' && s[j] != '\r') ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A revision is placed where git also reads options; one that starts with '-' would be taken as an
// option (`--output=<file>` writes a file), and no commit name starts with '-'.
Result<void> check_revision(const std::string& revision) {
  if (text::starts_with(revision, "-")) return fail("Invalid commit: " + revision);
  return {};
}

}  // namespace

Result<CommitDetail> parse_commit_header(std::string_view show_output) {
  std::string_view fields[6];
  std::string_view rest = show_output;
  for (int i = 0; i < 5; ++i) {
    const auto sep = rest.find('\x1f');
    if (sep == std::string_view::npos) return fail("Cannot read the commit");
    fields[i] = rest.substr(0, sep);
    rest.remove_prefix(sep + 1);
  }
  fields[5] = rest;
  CommitDetail d;
  d.hash = std::string(fields[0]);
  d.parents = split_white_space(fields[1]);
  d.author = std::string(fields[2]);
  d.email = std::string(fields[3]);
  d.time = parse_i64(fields[4]).value_or(0);
  d.message = std::string(text::trim(fields[5]));
  return d;
}

Result<CommitDetail> commit_show(const std::filesystem::path& repo, const std::string& hash) {
  if (auto ok = check_revision(hash); !ok) return ok.failure();
  auto shown = run_git(repo, {"show", "--no-patch", "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%B", hash});
  if (!shown) return shown.failure();
  auto detail = parse_commit_header(*shown);
  if (!detail) return detail;
  auto listed = detail->parents.empty()
                    ? run_git(repo, {"diff-tree", "--no-commit-id", "-r", "--root", "--name-status", "-z", "-M", hash})
                    : run_git(repo, {"diff", "--name-status", "-z", "-M", detail->parents.front(), hash});
  if (!listed) return listed.failure();
  NameStatusReader reader(*listed);
  while (auto e = reader.next()) {
    ChangedFile f{std::string(e->path), std::nullopt, std::string(e->code)};
    if (e->old_path) f.old_path = std::string(*e->old_path);
    detail->files.push_back(std::move(f));
  }
  return detail;
}

Result<std::string> commit_file_diff(const std::filesystem::path& repo, const std::string& hash,
                                     const std::optional<std::string>& parent, const std::string& path,
                                     const std::optional<std::string>& old_path) {
  if (auto ok = check_revision(hash); !ok) return ok.failure();
  std::vector<std::string> args;
  if (parent) {
    if (auto ok = check_revision(*parent); !ok) return ok.failure();
    args = {"diff", "-M", *parent, hash, "--", path};
  } else {
    args = {"show", "--format=", hash, "--", path};
  }
  if (old_path) args.push_back(*old_path);
  return run_git_diff(repo, std::move(args));
}

std::string commit_detail_json(const CommitDetail& d) {
  JsonWriter w(d.message.size() + 128 * (d.files.size() + 2));
  w.begin_object()
      .key("hash").string(d.hash)
      .key("parents").string_array(d.parents)
      .key("author").string(d.author)
      .key("email").string(d.email)
      .key("time").number(d.time)
      .key("message").string(d.message)
      .key("files").begin_array();
  for (const auto& f : d.files) {
    std::optional<std::string_view> old_path;
    if (f.old_path) old_path = *f.old_path;
    write_status_entry(w, f.path, old_path, f.code);
  }
  w.end_array().end_object();
  return w.take();
}

}  // namespace ibis::git
