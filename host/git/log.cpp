#include "git/log.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>

#include "base/parse.h"
#include "git/name_status.h"
#include "git/reached_tags.h"
#include "git/runner.h"
#include "git/status.h"

namespace ibis::git {

namespace {

constexpr char kRecordEnd = '\x1e';
constexpr char kFieldEnd = '\x1f';

template <std::size_t N>
Commit commit_from(const std::array<std::string_view, N>& f) {
  static_assert(N >= 7);
  return Commit{f[0], f[1], f[2], f[3], parse::parse_i64(f[4]).value_or(0), f[5], f[6]};
}

std::size_t json_reserve(std::string_view bytes) { return bytes.size() + bytes.size() / 2 + 16; }

// A commit's JSON is about 240 bytes with typical names and subjects.
constexpr std::size_t kReservePerCommit = 320;
constexpr std::size_t kReserveCommits = 200000;

}  // namespace

std::vector<std::string_view> parent_hashes(std::string_view parents) {
  std::vector<std::string_view> out;
  parse::for_each_word(parents, [&](std::string_view h) { out.push_back(h); });
  return out;
}

std::optional<Commit> LogReader::next() {
  while (!rest_.empty()) {
    std::string_view piece = parse::next_field(rest_, kRecordEnd);
    const auto start = piece.find_first_not_of('\n');
    piece.remove_prefix(start == std::string_view::npos ? piece.size() : start);
    std::array<std::string_view, 7> f;
    if (parse::split_exact(piece, kFieldEnd, f)) return commit_from(f);
  }
  return std::nullopt;
}

std::vector<Commit> parse_log(std::string_view bytes) {
  std::vector<Commit> out;
  LogReader reader(bytes);
  while (auto c = reader.next()) out.push_back(*c);
  return out;
}

void write_commit_members(JsonWriter& w, const Commit& c) {
  w.key("hash").string(c.hash).key("parents").begin_array();
  parse::for_each_word(c.parents, [&](std::string_view h) { w.string(h); });
  w.end_array()
      .key("author").string(c.author)
      .key("email").string(c.email)
      .key("time").number(c.time)
      .key("refs").string(c.refs)
      .key("subject").string(c.subject);
}

LogJsonStream::LogJsonStream(std::size_t reserve) : w_(reserve) { w_.begin_array(); }

void LogJsonStream::write_records(std::string_view bytes) {
  LogReader reader(bytes);
  while (auto c = reader.next()) {
    w_.begin_object();
    write_commit_members(w_, *c);
    w_.end_object();
  }
}

void LogJsonStream::feed(std::string_view bytes) {
  const auto last = bytes.rfind(kRecordEnd);
  if (last == std::string_view::npos) {
    pending_.append(bytes);
    return;
  }
  std::string_view complete = bytes.substr(0, last + 1);
  if (!pending_.empty()) {
    const auto first = complete.find(kRecordEnd);
    pending_.append(complete.substr(0, first + 1));
    write_records(pending_);
    pending_.clear();
    complete.remove_prefix(first + 1);
  }
  write_records(complete);
  pending_.assign(bytes.substr(last + 1));
}

std::string LogJsonStream::finish() {
  write_records(pending_);
  pending_.clear();
  w_.end_array();
  return w_.take();
}

std::string log_json(std::string_view bytes) {
  LogJsonStream stream(json_reserve(bytes));
  stream.feed(bytes);
  return stream.finish();
}

std::vector<FileCommit> parse_file_log(std::string_view bytes, std::string_view path) {
  std::vector<FileCommit> out;
  std::string_view tracked = path;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    std::array<std::string_view, 8> f;
    if (!parse::split_exact(parse::next_field(rest, kRecordEnd), kFieldEnd, f)) continue;
    std::string_view changes = f[7];
    const auto start = changes.find_first_not_of(std::string_view("\n\0", 2));
    changes.remove_prefix(start == std::string_view::npos ? changes.size() : start);
    FileCommit fc{commit_from(f), tracked, std::nullopt};
    if (auto e = NameStatusReader(changes).next()) {
      fc.path = e->path;
      fc.old_path = e->old_path;
    }
    // Older commits knew the file by the name it had before this one renamed it.
    tracked = fc.old_path ? *fc.old_path : fc.path;
    out.push_back(fc);
  }
  return out;
}

std::string file_log_json(std::string_view bytes, std::string_view path) {
  JsonWriter w(json_reserve(bytes));
  w.begin_array();
  for (const auto& fc : parse_file_log(bytes, path)) {
    w.begin_object();
    write_commit_members(w, fc.commit);
    w.key("path").path(fc.path).key("old_path").path_or_null(fc.old_path).end_object();
  }
  w.end_array();
  return w.take();
}

Result<std::optional<std::vector<std::string>>> history_walk_args(const std::filesystem::path& repo) {
  // The common git folder names the kept reached tags; with -q an unborn HEAD exits 1 after it.
  Command probe = base_git_command(repo);
  probe.args.insert(probe.args.end(), {"rev-parse", "--git-common-dir", "--verify", "-q", "HEAD"});
  GitRun probing;
  probing.accept = {0, 1};
  // Where the folder's own .git has a kept answer (it is nearly always the common folder), the refs
  // listing it is checked against runs beside the probe: on a busy machine every git started after
  // another one ends waits for a core again, which costs more than the listing.
  auto kept = kept_reached_tags(repo / ".git");
  std::optional<Result<std::string>> listed;
  Result<std::string> probed = fail(std::string());
  {
    std::jthread lister;
    if (kept) {
      try {
        lister = std::jthread([&] { listed = run_git(repo, reached_tags_listing()); });
      } catch (const std::system_error&) {
        // No thread: the listing runs after the probe, as without a kept answer.
      }
    }
    probed = run_git(probe, probing);
  }
  std::optional<std::string_view> common_dir;
  std::size_t lines = 0;
  if (probed) {
    parse::LineReader reader(*probed);
    while (auto line = reader.next()) {
      if (++lines == 1) common_dir = *line;
    }
  }
  if (lines != 2) {
    // HEAD has no commit (or cannot be read); other branches may still have some.
    auto refs = run_git(repo, {"for-each-ref", "--count=1"});
    if (!refs) return refs.failure();
    if (refs->empty()) return std::optional<std::vector<std::string>>();
  }
  // The app's own undo snapshots are never history.
  std::vector<std::string> args = {"--exclude=refs/stash", "--exclude=refs/ibis-git/*"};
  if (common_dir) {
    const auto common = resolve_git_path(repo, *common_dir);
    if (!kept || kept->key != reached_tags_key(common)) {
      // Guessed wrong (a linked working tree, a .git file): the answer of the real common folder.
      kept = kept_reached_tags(common);
      listed.reset();
    }
    if (kept) {
      if (!listed) listed = run_git(repo, reached_tags_listing());
      if (*listed) {
        const auto excluded = reached_tag_exclusions(repo, kept->reached, **listed);
        args.insert(args.end(), excluded.begin(), excluded.end());
      }
    }
  }
  args.insert(args.end(), {"--all", "--date-order"});
  return std::optional<std::vector<std::string>>(std::move(args));
}

Result<std::string> log(const std::filesystem::path& repo, std::uint32_t limit, std::uint32_t skip) {
  auto walk = history_walk_args(repo);
  if (!walk) return walk.failure();
  if (!*walk) return std::string("[]");
  Command c = base_git_command(repo);
  c.args.insert(c.args.end(), {"-c", "log.showSignature=false", "log"});
  c.args.insert(c.args.end(), (*walk)->begin(), (*walk)->end());
  c.args.insert(c.args.end(), {"-n" + std::to_string(limit), "--skip=" + std::to_string(skip), std::string(kLogFormat)});
  // The page is written as JSON on the reader thread while git still walks and writes. Untouched
  // reserved memory costs nothing, so a page that fits never copies the result while it grows.
  LogJsonStream stream(std::min<std::size_t>(limit, kReserveCommits) * kReservePerCommit);
  GitRun how;
  how.on_output = [&stream](std::string_view bytes) { stream.feed(bytes); };
  auto out = run_git(c, how);
  if (!out) return out.failure();
  return stream.finish();
}

Result<std::string> file_log(const std::filesystem::path& repo, const std::string& path) {
  auto out = run_git(repo, {"-c", "log.showSignature=false", "log", "--follow", "-M",
                            "-n" + std::to_string(kFileLogLimit), "--name-status", "-z",
                            std::string(kFileLogFormat), "--", path});
  if (!out) return out.failure();
  return file_log_json(*out, path);
}

}  // namespace ibis::git
