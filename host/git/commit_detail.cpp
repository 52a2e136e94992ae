/*
 * Reads one commit through git. commit_show runs show with six fields separated by 0x1F and parses
 * them with parse_commit_header. It then lists the changed files with a name-status diff against
 * the first parent, or with diff-tree --root when the commit has no parent. commit_file_diff
 * builds a one-file patch, and commit_detail_json writes a detail out. Every revision that comes
 * from a caller passes check_revision before it reaches git.
 */
#include "git/commit_detail.h"

#include <array>

#include "base/json_writer.h"
#include "base/parse.h"
#include "base/text.h"
#include "git/diff.h"
#include "git/name_status.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

// A revision is placed where git also reads options; one that starts with '-' would be taken as an
// option (`--output=<file>` writes a file), and no commit name starts with '-'.
Result<void> check_revision(const std::string& revision) {
  if (revision.starts_with("-")) return fail("Invalid commit: " + revision);
  return {};
}

}  // namespace

Result<CommitDetail> parse_commit_header(std::string_view show_output) {
  // The message comes last and may hold anything, 0x1F included.
  std::array<std::string_view, 6> fields;
  // Exactly six fields are asked for. Anything shorter fails: for example "abc", "p", "A", "a@b",
  // "1" gives five fields.
  if (parse::split_at_most(show_output, '\x1f', fields) != fields.size()) return fail("Cannot read the commit");
  CommitDetail d;
  d.hash = std::string(fields[0]);
  parse::for_each_word(fields[1], [&d](std::string_view parent) { d.parents.emplace_back(parent); });
  d.author = std::string(fields[2]);
  d.email = std::string(fields[3]);
  // A time that is not a number, such as "soon", becomes 0 instead of failing the parse.
  d.time = parse::parse_i64(fields[4]).value_or(0);
  d.message = std::string(text::trim(fields[5]));
  return d;
}

Result<CommitDetail> commit_show(const std::filesystem::path& repo, const std::string& hash) {
  if (auto ok = check_revision(hash); !ok) return ok.failure();
  auto shown = run_git(repo, {"show", "--no-patch", "--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%B", hash});
  if (!shown) return shown.failure();
  auto detail = parse_commit_header(*shown);
  if (!detail) return detail;
  // A root commit has no parent to diff against, so diff-tree --root lists every file as added.
  // Otherwise only the first parent is used, so a merge shows what the other side brought in. -M
  // reports renames, and -z keeps unusual names intact.
  auto listed = detail->parents.empty()
                    ? run_git(repo, {"diff-tree", "--no-commit-id", "-r", "--root", "--name-status", "-z", "-M", hash})
                    : run_git(repo, {"diff", "--name-status", "-z", "-M", detail->parents.front(), hash});
  if (!listed) return listed.failure();
  NameStatusReader reader(*listed);
  // Each entry becomes one ChangedFile. old_path is set only for entries that carry one, such as
  // renames.
  while (auto e = reader.next()) {
    ChangedFile f{std::string(e->path), std::nullopt, std::string(e->code)};
    if (e->old_path) f.old_path = std::string(*e->old_path);
    detail->files.push_back(std::move(f));
  }
  return detail;
}

Result<std::string> commit_file_diff(const std::filesystem::path& repo, const std::string& hash,
                                     const std::optional<std::string>& parent, const std::string& path,
                                     const std::optional<std::string>& old_path, Whitespace ws) {
  if (auto ok = check_revision(hash); !ok) return ok.failure();
  std::vector<std::string> args;
  if (parent) {
    if (auto ok = check_revision(*parent); !ok) return ok.failure();
    args = {"diff", "-M"};
    // whitespace_option may give no option, and then no option is added.
    if (auto option = whitespace_option(ws)) args.push_back(*option);
    args.insert(args.end(), {*parent, hash, "--", path});
  } else {
    // Without a parent, show with an empty format prints the commit's own patch with no header.
    args = {"show", "--format="};
    if (auto option = whitespace_option(ws)) args.push_back(*option);
    args.insert(args.end(), {hash, "--", path});
  }
  // old_path goes after the "--", next to path, so git sees both names and can pair them as a
  // rename. Without it, the new name shows as added.
  if (old_path) args.push_back(*old_path);
  return run_git_diff(repo, std::move(args));
}

std::string commit_detail_json(const CommitDetail& d) {
  // The reserve is only an estimate to avoid regrowth: the message plus 128 bytes for each file
  // and two more. A 300-byte message with 3 files reserves 300 + 128 × 5 = 940.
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
