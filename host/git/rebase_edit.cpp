#include "git/rebase_edit.h"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>
#include <utility>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/text.h"
#include "git/action.h"
#include "git/runner.h"
#include "git/status.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/random.h"

namespace ibis::git {

namespace {

// run_todo_editor compares the target's file name with this, so any other file git might hand an
// editor, such as a commit message file, is refused.
constexpr std::string_view kTodoName = "git-rebase-todo";
// The only actions parse_steps accepts; anything else, such as exec, or an action with a capital
// letter, is refused.
constexpr std::array<std::string_view, 6> kActions{"pick", "reword", "edit", "squash", "fixup", "drop"};

// Accepts only full lowercase hex names of 40 or 64 characters (SHA-1 or SHA-256 object names), so
// abbreviations, uppercase, ref names like HEAD and option-like text such as "--all" are all
// rejected.
bool is_hash(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// substr clamps, so an input shorter than 8 characters comes back whole.
std::string short_hash(std::string_view hash) { return std::string(hash.substr(0, 8)); }

// Splits on '\n' and drops empty lines, so "a\n\nb\n" gives {"a", "b"}. The views point into
// `text`, which must outlive the result.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    if (!line.empty()) out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

#ifndef _WIN32
// Nobody but this user may read or change it (its group and others have no permission bits).
bool owner_only(const std::filesystem::file_status& status) {
  using std::filesystem::perms;
  // Only the group and others bits are tested; the owner's own bits may be anything.
  return (status.permissions() & (perms::group_all | perms::others_all)) == perms::none;
}
#endif

Result<void> refuse_source(std::string_view why) { return fail("the prepared todo file " + std::string(why)); }

// Every check runs before any byte is read. symlink_status does not follow a final link, so a link
// in place of the file or of its folder fails the regular-file or directory test. A relative path
// is refused outright.
Result<std::string> read_source() {
  const auto named = platform::environment_variable(std::string(kTodoSourceVariable));
  if (!named || named->empty()) return fail(std::string(kTodoSourceVariable) + " is not set");
  const std::filesystem::path source = utf8_path(*named);
  if (!source.is_absolute()) return refuse_source("is not named by an absolute path").failure();
  std::error_code ec;
  const auto file = std::filesystem::symlink_status(source, ec);
  if (ec || !std::filesystem::is_regular_file(file)) return refuse_source("is missing or not a regular file").failure();
  const auto folder = std::filesystem::symlink_status(source.parent_path(), ec);
  if (ec || !std::filesystem::is_directory(folder)) return refuse_source("has no folder of its own").failure();
#ifndef _WIN32
  if (!owner_only(file) || !owner_only(folder)) return refuse_source("is open to other users").failure();
#endif
  auto bytes = platform::read_file(source);
  if (!bytes) return bytes.failure();
  // An empty inner value from read_file is taken as the file being absent, which is reported
  // separately from a read error.
  if (!*bytes) return refuse_source("is missing").failure();
  return std::move(**bytes);
}

// Whether a rebase, merge, cherry-pick or revert is under way in `repo`.
Result<bool> operation_in_progress(const std::filesystem::path& repo) {
  // A single rev-parse call resolves all five names through --git-path, which follows the
  // repository's real git directory layout. git_path_lines is told how many paths to expect. An
  // exists() error counts as absent, because the error_code overload then returns false.
  const std::array<std::string_view, 5> names{"rebase-merge", "rebase-apply", "MERGE_HEAD", "CHERRY_PICK_HEAD",
                                              "REVERT_HEAD"};
  std::vector<std::string> args{"rev-parse"};
  for (const auto n : names) {
    args.emplace_back("--git-path");
    args.emplace_back(n);
  }
  auto out = run_git(repo, args);
  if (!out) return out.failure();
  const auto printed = git_path_lines(*out, names.size());
  if (!printed) return fail("Cannot tell whether an operation is in progress");
  for (const auto p : *printed) {
    std::error_code ec;
    if (std::filesystem::exists(resolve_git_path(repo, p), ec)) return true;
  }
  return false;
}

// The checked-out branch's full name; a detached HEAD is refused.
Result<std::string> current_branch(const std::filesystem::path& repo) {
  Command c = base_git_command(repo);
  // With -q, a detached HEAD makes symbolic-ref exit 1 with no output. Accepting status 1 lets
  // that case reach the specific message below instead of a generic git error. On a branch the
  // output is a full name such as "refs/heads/main".
  c.args.insert(c.args.end(), {"symbolic-ref", "-q", "HEAD"});
  auto out = run_git(c, {.accept = {0, 1}});
  if (!out) return out.failure();
  const auto name = text::trim(*out);
  if (name.empty()) return fail("HEAD is detached: check out a branch to edit its history");
  return std::string(name);
}

// The branch name is discarded. Only the failures matter, and the detached-HEAD check comes before
// the in-progress check.
Result<void> ready_to_rewrite(const std::filesystem::path& repo) {
  auto branch = current_branch(repo);
  if (!branch) return branch.failure();
  auto busy = operation_in_progress(repo);
  if (!busy) return busy.failure();
  if (*busy) return fail("Another operation is in progress: continue or abort it first");
  return {};
}

struct RangeCommit {
  std::string hash;
  std::string parent;  // empty for a root commit
};

// base..HEAD oldest first (all of HEAD for an empty base); refuses merges and a base that is not
// the parent of the oldest commit.
Result<std::vector<RangeCommit>> linear_range(const std::filesystem::path& repo, const std::string& base) {
  // --reverse lists the oldest commit first, and --parents makes each line "hash parent..."; ^base
  // removes base and everything it reaches. A root commit prints one word, so its parent stays
  // empty. Three or more words mean a merge.
  std::vector<std::string> args{"rev-list", "--reverse", "--parents", "HEAD"};
  if (!base.empty()) args.push_back("^" + base);
  auto out = run_git(repo, args);
  if (!out) return out.failure();
  std::vector<RangeCommit> range;
  for (const auto line : lines_of(*out)) {
    std::vector<std::string> words;
    for (std::string_view rest = line; !rest.empty();) {
      const auto space = rest.find(' ');
      words.emplace_back(rest.substr(0, space));
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
    if (words.size() > 2)
      return fail("The commits include the merge " + short_hash(words[0]) +
                  ", and editing history across merges is not supported");
    range.push_back({words[0], words.size() == 2 ? words[1] : std::string()});
  }
  // An empty range occurs when base is HEAD itself or HEAD is one of base's ancestors.
  if (range.empty()) return fail("There are no commits to edit");
  // For a base on another branch, rev-list still walks back to the fork point, so the oldest
  // commit's parent is that fork rather than base, and the run fails here. With an empty base, the
  // oldest commit must be a root.
  if (range.front().parent != base) return fail("The commit " + short_hash(base) + " is not on the current branch");
  return range;
}

// A temporary folder only this user can open, removed with its files.
class PrivateFolder {
 public:
  // The folder name is 32 hex characters from 16 random bytes, placed under the system temporary
  // folder.
  static Result<PrivateFolder> create() {
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return fail("Cannot find the temporary folder: " + ec.message());
    auto random = platform::random_bytes(16);
    if (!random) return random.failure();
    PrivateFolder f(temp / ("ibis-git-rebase-" + text::hex(*random)));
    if (auto made = platform::make_private_folder(f.path_); !made) return made.failure();
    return f;
  }
  // The moved-from object is left with an empty path, so only one destructor removes the folder.
  // Assignment is deleted, so a path is never overwritten while its folder still exists.
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  // Removal errors go to `ec` and are ignored, so a destructor never throws.
  ~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

// The result of finish() is returned, so a failure while completing the file is reported and not
// only a failed write.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  auto writer = platform::FileWriter::create(path);
  if (!writer) return writer.failure();
  if (auto w = writer->write(bytes); !w) return w;
  return writer->finish();
}

// The message as a commit stores it: trailing blank space gone, one line feed at the end.
std::string commit_message(std::string_view message) {
  std::string_view m = message;
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ' || m.back() == '\t')) m.remove_suffix(1);
  return std::string(m) + "\n";
}

// A commit with the same tree, parent and author as `commit` and `message` instead of its own.
// Picking it changes what picking `commit` would change, and keeps the new message.
Result<std::string> with_message(const std::filesystem::path& repo, const RangeCommit& commit, std::string_view message) {
  // --date=raw gives seconds and zone, such as "1700000000 +0100". This value feeds
  // GIT_AUTHOR_DATE unchanged, together with the name and email split off at the two NUL bytes.
  // The committer comes from the environment of this run.
  auto author = run_git(repo, {"show", "-s", "--format=%an%x00%ae%x00%ad", "--date=raw", commit.hash, "--"});
  if (!author) return author.failure();
  std::vector<std::string> parts;
  std::string_view rest = text::trim(*author);
  for (int i = 0; i < 2; ++i) {
    const auto nul = rest.find('\0');
    if (nul == std::string_view::npos) return fail("Cannot read the author of " + short_hash(commit.hash));
    parts.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  parts.emplace_back(rest);
  Command c = base_git_command(repo);
  c.env.push_back({"GIT_AUTHOR_NAME", parts[0]});
  c.env.push_back({"GIT_AUTHOR_EMAIL", parts[1]});
  c.env.push_back({"GIT_AUTHOR_DATE", parts[2]});
  // Reusing the original tree and parent means the copy's diff against its parent equals the
  // original's. Picking the copy therefore applies the same change under the new message, which is
  // fed on stdin through -F -.
  c.args.insert(c.args.end(), {"commit-tree", commit.hash + "^{tree}"});
  if (!commit.parent.empty()) c.args.insert(c.args.end(), {"-p", commit.parent});
  c.args.insert(c.args.end(), {"-F", "-"});
  auto out = run_git(c, {.input = commit_message(message)});
  if (!out) return out.failure();
  const auto hash = text::trim(*out);
  if (!is_hash(hash)) return fail("git commit-tree answered no commit");
  return std::string(hash);
}

bool joins_previous(std::string_view action) { return action == "squash" || action == "fixup"; }

// The plan's own checks, before anything is written.
Result<void> check_steps(const std::vector<EditStep>& steps, const std::vector<RangeCommit>& range) {
  std::set<std::string> expected;
  for (const auto& c : range) expected.insert(c.hash);
  std::set<std::string> seen;
  for (const auto& s : steps) {
    if (!expected.count(s.commit)) return fail("The commit " + short_hash(s.commit) + " is not among the commits to edit");
    if (!seen.insert(s.commit).second) return fail("The commit " + short_hash(s.commit) + " appears twice");
  }
  if (seen.size() != expected.size()) return fail("The plan leaves out commits; the branch has changed meanwhile");
  bool has_target = false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    if (s.action == "drop") continue;
    if (joins_previous(s.action) && !has_target)
      return fail("The first commit kept cannot be squashed or fixed up: there is no commit before it to join");
    has_target = true;
    if (s.action == "reword" && (!s.message || text::trim(*s.message).empty()))
      return fail("The new message of " + short_hash(s.commit) + " is empty");
    if (s.action == "squash") {
      // The last squash before the next kept commit carries the joined message.
      std::size_t next = i + 1;
      while (next < steps.size() && (steps[next].action == "drop" || steps[next].action == "fixup")) ++next;
      const bool last = next == steps.size() || steps[next].action != "squash";
      if (last && (!s.message || text::trim(*s.message).empty()))
        return fail("The message of the squashed commits is empty");
    }
  }
  return {};
}

}  // namespace

int run_todo_editor(const std::vector<std::string>& arguments, std::string& error) {
  if (arguments.size() != 1) {
    error = "this mode is git's sequence editor during a history edit and takes one file name";
    return 2;
  }
  const std::filesystem::path target = utf8_path(arguments[0]);
  if (target.filename() != kTodoName) {
    error = "this mode only writes a rebase todo file";
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(target, ec))) {
    error = "the rebase todo file is missing";
    return 2;
  }
  auto bytes = read_source();
  if (!bytes) {
    error = bytes.error();
    return 2;
  }
  auto written = write_private_file(target, *bytes);
  if (!written) {
    error = written.error();
    return 2;
  }
  return 0;
}

// Each ' is written as '\'' (close the quote, an escaped quote, reopen). Example: /tmp/it's/x
// becomes '/tmp/it'\''s/x' followed by the option.
std::string todo_editor_command(const std::filesystem::path& program) {
  std::string quoted = "'";
  for (const char c : path_text(program)) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "' " + std::string(kTodoEditorOption);
}

// Each step is split at its first space. "pick" alone leaves an empty commit, and "pick <hash> x"
// makes the commit "<hash> x"; both fail is_hash. An empty message becomes no message.
Result<std::vector<EditStep>> parse_steps(const std::vector<std::string>& steps,
                                          const std::vector<std::string>& messages) {
  if (steps.size() != messages.size()) return fail("Each step needs its message (empty for none)");
  std::vector<EditStep> out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string_view s = steps[i];
    const auto space = s.find(' ');
    EditStep step;
    step.action = std::string(s.substr(0, space));
    step.commit = space == std::string_view::npos ? std::string() : std::string(s.substr(space + 1));
    if (std::find(kActions.begin(), kActions.end(), step.action) == kActions.end())
      return fail("Unknown history edit: " + step.action);
    if (!is_hash(step.commit)) return fail("Not a commit hash: " + step.commit);
    if (!messages[i].empty()) step.message = messages[i];
    out.push_back(std::move(step));
  }
  return out;
}

// The hash check runs before any git call, so text such as "--all" never reaches git as an
// argument.
Result<std::string> history_range(const std::filesystem::path& repo, const std::string& from) {
  if (!is_hash(from)) return fail("Not a commit hash: " + from);
  auto branch = current_branch(repo);
  if (!branch) return branch.failure();
  Command ancestor = base_git_command(repo);
  ancestor.args.insert(ancestor.args.end(), {"merge-base", "--is-ancestor", from, "HEAD"});
  // run_captured returns the exit status instead of failing on it. merge-base --is-ancestor exits
  // 0 for yes and 1 for no; any other status is a git error.
  auto on_branch = runner::run_captured(ancestor);
  if (!on_branch) return on_branch.failure();
  if (on_branch->status == 1) return fail("The commit " + short_hash(from) + " is not on the current branch");
  if (on_branch->status != 0) return fail(git_error_text(*on_branch));

  // The first line is "from parent" for an ordinary commit and just "from" for a root, which gives
  // an empty base. Merges in the rest of the range are caught by linear_range.
  auto parents = run_git(repo, {"rev-list", "--parents", "-n", "1", from, "--"});
  if (!parents) return parents.failure();
  const auto words = lines_of(*parents);
  std::vector<std::string_view> ids;
  if (!words.empty())
    for (std::string_view rest = words[0]; !rest.empty();) {
      const auto space = rest.find(' ');
      ids.push_back(rest.substr(0, space));
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  if (ids.size() > 2) return fail("The commit " + short_hash(from) + " is a merge, and editing merges is not supported");
  const std::string base = ids.size() == 2 ? std::string(ids[1]) : std::string();

  auto range = linear_range(repo, base);
  if (!range) return range.failure();
  if (range->size() > kEditLimit)
    return fail("More than " + std::to_string(kEditLimit) + " commits from here to HEAD; choose a newer commit");

  std::vector<std::string> log_args{"log", "--reverse", "--format=%H%x00%s%x00%B%x00", "HEAD"};
  std::vector<std::string> unpushed_args{"rev-list", "HEAD", "--not", "--remotes"};
  if (!base.empty()) {
    log_args.push_back("^" + base);
    // --not inverts every revision after it, so ^base is placed before it, giving rev-list HEAD
    // ^base --not --remotes: the commits of the range that no remote-tracking ref reaches.
    unpushed_args.insert(unpushed_args.begin() + 2, "^" + base);
  }
  log_args.emplace_back("--");
  auto runs = run_git_together(repo, {log_args, unpushed_args});
  if (!runs[0]) return runs[0].failure();
  if (!runs[1]) return runs[1].failure();
  std::set<std::string_view> unpushed;
  for (const auto line : lines_of(*runs[1])) unpushed.insert(line);

  JsonWriter w;
  w.begin_object().key("base").string_or_null(base.empty() ? std::nullopt : std::optional<std::string_view>(base));
  w.key("commits").begin_array();
  // Each record is hash, subject and body, each ending in NUL. git log puts a newline between
  // records, so every hash after the first starts with '\n', which trim removes. The loop stops
  // when fewer than three NULs remain, namely at the final newline.
  std::string_view rest = *runs[0];
  while (true) {
    std::array<std::string_view, 3> fields;
    bool complete = true;
    for (auto& f : fields) {
      const auto nul = rest.find('\0');
      if (nul == std::string_view::npos) {
        complete = false;
        break;
      }
      f = rest.substr(0, nul);
      rest.remove_prefix(nul + 1);
    }
    if (!complete) break;
    const auto hash = text::trim(fields[0]);
    std::string_view message = fields[2];
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
    w.begin_object()
        .key("hash").string(hash)
        .key("subject").string(fields[1])
        .key("message").string(message)
        .key("pushed").boolean(!unpushed.count(hash))
        .end_object();
  }
  w.end_array().end_object();
  return w.take();
}

// The plan is checked completely before any commit is copied or any file is written.
Result<std::string> rebase_interactive(const std::filesystem::path& repo, const RebasePlan& plan,
                                       const std::filesystem::path& editor, bridge::Channel& progress) {
  if (!plan.base.empty() && !is_hash(plan.base)) return fail("Not a commit hash: " + plan.base);
  if (auto ready = ready_to_rewrite(repo); !ready) return ready.failure();
  auto range = linear_range(repo, plan.base);
  if (!range) return range.failure();
  if (auto checked = check_steps(plan.steps, *range); !checked) return checked.failure();

  std::string todo;
  for (const auto& step : plan.steps) {
    // check_steps has already proved that every step's commit is in the range, so `at` always
    // points to a real entry.
    const auto at = std::find_if(range->begin(), range->end(), [&](const RangeCommit& c) { return c.hash == step.commit; });
    std::string commit = step.commit;
    // A message on pick, reword, edit or squash becomes a copy of the commit that carries that
    // message, so git never has to open a message editor.
    if (step.message && step.action != "fixup" && step.action != "drop") {
      auto copy = with_message(repo, *at, *step.message);
      if (!copy) return copy.failure();
      commit = *copy;
    }
    // A reword becomes a plain pick of its copy. A squash with a message becomes "fixup -C", whose
    // message replaces the joined one, while a squash without a message is a plain fixup. Example:
    // pick a, squash b "a and b", pick c gives "pick a\nfixup -C <copy of b>\npick c\n".
    if (step.action == "reword" || step.action == "pick") todo += "pick " + commit;
    else if (step.action == "squash") todo += (step.message ? "fixup -C " : "fixup ") + commit;
    else todo += step.action + " " + commit;
    todo += "\n";
  }

  // The folder lives until this function returns, which is after git and its editor run have
  // finished.
  auto folder = PrivateFolder::create();
  if (!folder) return folder.failure();
  const auto source = folder->path() / "todo";
  if (auto written = write_private_file(source, todo); !written) return written.failure();

  Command c = base_git_command(repo);
  c.env.push_back({"GIT_SEQUENCE_EDITOR", todo_editor_command(editor)});
  c.env.push_back({std::string(kTodoSourceVariable), path_text(source)});
  // --no-autosquash and --no-update-refs keep git from rearranging its own list or moving other
  // branches that point into the range.
  c.args.insert(c.args.end(), {"rebase", "--interactive", "--no-autosquash", "--no-update-refs",
                               plan.autostash ? "--autostash" : "--no-autostash"});
  c.args.push_back(plan.base.empty() ? std::string("--root") : plan.base);
  auto run = runner::run_captured(c, {.input = std::nullopt, .on_segment = send_progress(progress), .on_output = {}, .output_cap = kOutputLimit});
  if (!run) return run.failure();
  // A rebase still under way after git exits means it stopped for an edit, a conflict or an empty
  // commit, so a nonzero status then reads as stopped rather than as a failure. Example: a
  // conflict exits nonzero with rebase-merge present and answers {"stopped":true}.
  auto stopped = operation_in_progress(repo);
  if (!stopped) return stopped.failure();
  if (!*stopped && run->status != 0) return fail(git_error_text(*run));
  JsonWriter w;
  w.begin_object().key("stopped").boolean(*stopped).end_object();
  return w.take();
}

}  // namespace ibis::git
