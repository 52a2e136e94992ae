#include "git/diff.h"

#include <charconv>
#include <limits>

#include "base/json_writer.h"
#include "base/text.h"
#include "git/runner.h"

namespace ibis::git {

std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Read the magnitude unsigned, so the most negative value is reachable.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max + 1) return std::nullopt;
  if (magnitude == max + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

SideCommit parse_side_commit(std::string_view log_output) {
  const std::string_view trimmed = text::trim(log_output);
  const auto sep = trimmed.find('\x1f');
  if (sep == std::string_view::npos) return {};
  return {parse_i64(trimmed.substr(0, sep)), std::string(trimmed.substr(sep + 1))};
}

std::optional<std::uint64_t> parse_blob_size(std::string_view cat_file_output) {
  const std::string_view trimmed = text::trim(cat_file_output);
  std::uint64_t size = 0;
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), size);
  if (trimmed.empty() || ec != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
  return size;
}

Result<std::string> file_diff(const std::filesystem::path& repo, const std::string& path, bool staged,
                              bool untracked) {
  if (untracked) return run_git_diff(repo, {"diff", "--no-index", "--", "/dev/null", path});
  if (staged) return run_git_diff(repo, {"diff", "--cached", "--", path});
  return run_git_diff(repo, {"diff", "--", path});
}

namespace {

ConflictSide read_side(const std::filesystem::path& repo, const std::string& reference, char stage,
                       const std::string& path) {
  ConflictSide side;
  side.name = reference;
  auto log = run_git(repo, {"log", "-1", "--format=%ct%x1f%h %s", reference, "--", path});
  const SideCommit last = parse_side_commit(log ? std::string_view(*log) : std::string_view{});
  side.time = last.time;
  side.commit = last.commit;
  auto size = run_git(repo, {"cat-file", "-s", std::string(":") + stage + ":" + path});
  if (size) side.size = parse_blob_size(*size);
  return side;
}

}  // namespace

Result<ConflictInfo> conflict_diff(const std::filesystem::path& repo, const std::string& path) {
  std::string theirs = "MERGE_HEAD";
  for (const char* candidate : {"MERGE_HEAD", "REBASE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD"}) {
    if (run_git(repo, {"rev-parse", "-q", "--verify", candidate})) {
      theirs = candidate;
      break;
    }
  }
  ConflictInfo info;
  info.ours = read_side(repo, "HEAD", '2', path);
  info.theirs = read_side(repo, theirs, '3', path);
  if (info.ours.size && info.theirs.size) {
    auto diff = run_git_diff(repo, {"diff", ":2:" + path, ":3:" + path});
    if (!diff) return diff.failure();
    info.diff = std::move(*diff);
  }
  return info;
}

namespace {

void write_side(JsonWriter& w, const ConflictSide& side) {
  w.begin_object().key("name").string(side.name).key("time");
  if (side.time) {
    w.number(*side.time);
  } else {
    w.null();
  }
  w.key("commit").string_or_null(side.commit).key("size");
  if (side.size) {
    w.number(*side.size);
  } else {
    w.null();
  }
  w.end_object();
}

}  // namespace

std::string conflict_info_json(const ConflictInfo& info) {
  JsonWriter w(info.diff.size() + 256);
  w.begin_object().key("ours");
  write_side(w, info.ours);
  w.key("theirs");
  write_side(w, info.theirs);
  w.key("diff").string(info.diff).end_object();
  return w.take();
}

}  // namespace ibis::git
