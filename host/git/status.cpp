#include "git/status.h"

#include <array>
#include <system_error>
#include <utility>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/text.h"
#include "base/parse.h"
#include "git/runner.h"
#include "platform/files.h"

namespace ibis::git {

namespace {

void add_change(StatusLists& lists, std::string_view xy, std::string_view path,
                std::optional<std::string_view> old_path) {
  const auto x = xy.substr(0, 1);
  const auto y = xy.size() > 1 ? xy.substr(1, 1) : std::string_view(".");
  if (!x.empty() && x != ".") lists.staged.push_back({path, old_path, x});
  if (y != ".") lists.unstaged.push_back({path, old_path, y});
}

// {"path":"","old_path":null,"code":"?"}, and a comma.
constexpr std::size_t kEntryJson = 40;

void write_entries(JsonWriter& w, const std::vector<StatusEntry>& entries) {
  w.begin_array();
  for (const auto& e : entries) write_status_entry(w, e);
  w.end_array();
}

// The state files the status looks at, in the order they are asked for; MERGE_MSG last.
constexpr std::array<std::string_view, 6> kStateFiles{"rebase-merge", "rebase-apply", "MERGE_HEAD",
                                                      "CHERRY_PICK_HEAD", "REVERT_HEAD", "MERGE_MSG"};

std::vector<std::string> git_path_args() {
  std::vector<std::string> args{"rev-parse"};
  for (const auto name : kStateFiles) {
    args.emplace_back("--git-path");
    args.emplace_back(name);
  }
  return args;
}

// Where git keeps `name` for this working tree; none when git cannot say.
std::optional<std::filesystem::path> git_path(const std::filesystem::path& repo, std::string_view name) {
  auto out = run_git(repo, {"rev-parse", "--git-path", std::string(name)});
  if (!out) return std::nullopt;
  return resolve_git_path(repo, *out);
}

}  // namespace

StatusLists parse_porcelain_v2(std::string_view bytes) {
  StatusLists lists;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::string_view record = parse::next_field(rest, '\0');
    if (record.empty()) continue;
    switch (record.front()) {
      case '1': {
        std::array<std::string_view, 9> f;
        if (parse::split_at_most(record, ' ', f) == f.size()) add_change(lists, f[1], f[8], std::nullopt);
        break;
      }
      case '2': {
        // git always writes the original path as the next record; it is never a record itself.
        const bool has_original = !rest.empty();
        const std::string_view original = parse::next_field(rest, '\0');
        std::array<std::string_view, 10> f;
        if (parse::split_at_most(record, ' ', f) == f.size() && has_original) add_change(lists, f[1], f[9], original);
        break;
      }
      case 'u': {
        std::array<std::string_view, 11> f;
        if (parse::split_at_most(record, ' ', f) == f.size()) lists.conflicted.push_back({f[10], std::nullopt, "U"});
        break;
      }
      case '?':
        if (record.size() > 2) lists.unstaged.push_back({record.substr(2), std::nullopt, "?"});
        break;
      default:
        break;
    }
  }
  return lists;
}

std::optional<std::string_view> detect_operation(const std::function<bool(std::string_view name)>& exists) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCandidates{{
      {"rebase-merge", "rebase"},
      {"rebase-apply", "rebase"},
      {"MERGE_HEAD", "merge"},
      {"CHERRY_PICK_HEAD", "cherry-pick"},
      {"REVERT_HEAD", "revert"},
  }};
  for (const auto& [name, state] : kCandidates) {
    if (exists(name)) return state;
  }
  return std::nullopt;
}

std::optional<std::string> prepared_message(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  std::string kept;
  kept.reserve(bytes.size());
  bool first = true;
  parse::LineReader lines(bytes);
  while (auto line = lines.next()) {
    if (line->starts_with("#")) continue;
    if (!first) kept.push_back('\n');
    kept.append(*line);
    first = false;
  }
  const std::string_view trimmed = text::trim(kept);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::vector<std::string_view>> git_path_lines(std::string_view printed, std::size_t count) {
  std::vector<std::string_view> lines;
  lines.reserve(count);
  parse::LineReader reader(printed);
  while (auto line = reader.next()) lines.push_back(*line);
  if (lines.size() != count) return std::nullopt;
  return lines;
}

std::filesystem::path resolve_git_path(const std::filesystem::path& repo, std::string_view printed) {
  const std::filesystem::path p = utf8_path(text::trim(printed));
  return p.is_absolute() ? p : repo / p;
}

std::string status_json(const StatusLists& lists, std::optional<std::string_view> state,
                        const std::optional<std::string>& message) {
  // Sized up front: a tree with tens of thousands of untracked files gives megabytes, and growing
  // the text step by step would copy it again and again.
  std::size_t size = 128 + (message ? message->size() : 0);
  for (const auto* list : {&lists.staged, &lists.unstaged, &lists.conflicted}) {
    for (const auto& e : *list) size += kEntryJson + e.path.size() + (e.old_path ? e.old_path->size() : 0);
  }
  JsonWriter w(size);
  w.begin_object().key("staged");
  write_entries(w, lists.staged);
  w.key("unstaged");
  write_entries(w, lists.unstaged);
  w.key("conflicted");
  write_entries(w, lists.conflicted);
  w.key("state").string_or_null(state).key("message").string_or_null(message).end_object();
  return w.take();
}

Result<std::string> status(const std::filesystem::path& repo, bool refresh_index) {
  // The state files' locations come from one rev-parse that runs beside the status itself.
  // Without optional locks status leaves the index unwritten: a refresh that overlaps an action
  // must never hold index.lock while it, or the user's own git, needs it. With them (the app runs
  // nothing of its own here) status writes the stat data it refreshed, when nobody else holds the
  // lock, in the same run: no extra git start.
  std::vector<std::string> run = {"status", "--porcelain=v2", "-z", "--untracked-files=all"};
  if (!refresh_index) run.insert(run.begin(), "--no-optional-locks");
  auto runs = run_git_together(repo, {std::move(run), git_path_args()});
  const auto& out = runs[0];
  if (!out) return out.failure();
  const StatusLists lists = parse_porcelain_v2(*out);

  // The location always comes from git, so linked working trees find their own state files.
  std::optional<std::vector<std::string_view>> printed;
  if (runs[1]) printed = git_path_lines(*runs[1], kStateFiles.size());
  const auto where = [&](std::string_view name) -> std::optional<std::filesystem::path> {
    if (printed) {
      for (std::size_t i = 0; i < kStateFiles.size(); ++i) {
        if (kStateFiles[i] == name) return resolve_git_path(repo, (*printed)[i]);
      }
    }
    if (!runs[1]) return std::nullopt;
    // A path with a line break in it cannot be read from the shared answer.
    return git_path(repo, name);
  };
  const auto state = detect_operation([&](std::string_view name) {
    const auto path = where(name);
    std::error_code ec;
    return path && std::filesystem::exists(*path, ec);
  });

  std::optional<std::string> message;
  if (state && *state != "rebase") {
    if (const auto path = where("MERGE_MSG")) {
      // An unreadable message is no message.
      const auto bytes = platform::read_file(*path);
      if (bytes && *bytes) message = prepared_message(**bytes);
    }
  }
  return status_json(lists, state, message);
}

}  // namespace ibis::git
