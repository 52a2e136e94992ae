/*
 * Builds git command lines for single-file diffs and for the two sides of a conflicted file, and
 * parses the short outputs of log and cat-file that describe those sides. file_diff picks one of
 * three argument forms and passes them to run_git_diff. conflict_diff first finds which operation
 * head names theirs, then fills each side with read_side, and only then diffs index stages 2 and
 * 3. conflict_info_json serialises the gathered ConflictInfo. The parsers return empty members
 * rather than errors, so a probe that yields nothing only leaves a field null.
 */
#include "git/diff.h"

#include "base/json_writer.h"
#include "base/parse.h"
#include "base/text.h"
#include "git/runner.h"

namespace ibis::git {

// Splits at the first 0x1F only, so a subject holding further 0x1F bytes stays whole. The halves
// are independent: for "soon\x1fabc1234 subject", parse_i64 rejects "soon", so time is none while
// commit is kept.
SideCommit parse_side_commit(std::string_view log_output) {
  const std::string_view trimmed = text::trim(log_output);
  const auto sep = trimmed.find('\x1f');
  if (sep == std::string_view::npos) return {};
  return {parse::parse_i64(trimmed.substr(0, sep)), std::string(trimmed.substr(sep + 1))};
}

std::optional<Incoming> parse_incoming(std::string_view log_output) {
  // Only trailing line breaks are dropped, not other white space, so the subject's own spaces
  // survive. The branches start empty and are filled by conflict_diff.
  std::string_view line = log_output;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const auto sep = line.find('\x1f');
  // A separator at position 0 means an empty hash, which cannot name the commit, so it counts as
  // no result.
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  return Incoming{std::string(line.substr(0, sep)), std::string(line.substr(sep + 1)), {}};
}

std::optional<std::uint64_t> parse_blob_size(std::string_view cat_file_output) {
  const std::string_view trimmed = text::trim(cat_file_output);
  // Digits only: a size never has a sign.
  if (trimmed.empty() || trimmed.front() == '+') return std::nullopt;
  // The rest is left to parse_u64: "12 bytes", "-1" and anything above 18446744073709551615 give
  // none, as the tests check.
  return parse::parse_u64(trimmed);
}

Result<Whitespace> parse_whitespace(const std::optional<std::string>& name) {
  if (!name) return Whitespace::Exact;
  if (*name == "amount") return Whitespace::IgnoreAmount;
  if (*name == "all") return Whitespace::IgnoreAll;
  return fail("Unknown white space option: " + *name + " (expected \"amount\", \"all\" or null)");
}

std::optional<std::string> whitespace_option(Whitespace ws) {
  switch (ws) {
    case Whitespace::Exact: return std::nullopt;
    case Whitespace::IgnoreAmount: return "--ignore-space-change";
    case Whitespace::IgnoreAll: return "--ignore-all-space";
  }
  // Reached only for a value outside the three enumerators, which the switch does not cover.
  return std::nullopt;
}

Result<std::string> file_diff(const std::filesystem::path& repo, const std::string& path, bool staged,
                              bool untracked, Whitespace ws) {
  // The untracked branch is tested first, so staged is ignored for an untracked file; the tests
  // show both flag settings give the same text.
  std::vector<std::string> args;
  if (untracked) {
    args = {"diff", "--no-index"};
  } else if (staged) {
    // A submodule's diff lists the commits between the recorded and the checked-out one.
    args = {"diff", "--cached", "--submodule=log"};
  } else {
    // git diff rewrites the index when it finds entries whose stat data is stale, holding index.lock
    // meanwhile (optional locks off or not): an action started then, a stage after a click on the
    // file, would fail with "index.lock: File exists". Showing a diff must never take the lock.
    args = {"-c", "diff.autoRefreshIndex=false", "diff", "--submodule=log"};
  }
  if (auto option = whitespace_option(ws)) args.push_back(*option);
  // The white-space option and every other option come before "--", so a path starting with a dash
  // is never read as an option.
  args.emplace_back("--");
  // With --no-index, /dev/null as the old side makes every line of the new file an addition,
  // whatever the white-space option.
  if (untracked) args.emplace_back("/dev/null");
  args.push_back(path);
  return run_git_diff(repo, std::move(args));
}

namespace {

ConflictSide read_side(const std::filesystem::path& repo, const std::string& reference, char stage,
                       const std::string& path) {
  ConflictSide side;
  side.name = reference;
  // log -1 limited to the path gives the newest commit reachable from reference that touched the
  // file, which may be the commit that deleted it. A failed log is parsed as empty text, leaving
  // time and commit none.
  auto log = run_git(repo, {"log", "-1", "--format=%ct%x1f%h %s", reference, "--", path});
  const SideCommit last = parse_side_commit(log ? std::string_view(*log) : std::string_view{});
  side.time = last.time;
  side.commit = last.commit;
  // ":2:path" and ":3:path" name the index stages of ours and theirs. When that stage is absent,
  // as for a file deleted on that side, cat-file fails and size stays none.
  auto size = run_git(repo, {"cat-file", "-s", std::string(":") + stage + ":" + path});
  if (size) side.size = parse_blob_size(*size);
  return side;
}

}  // namespace

Result<ConflictInfo> conflict_diff(const std::filesystem::path& repo, const std::string& path) {
  std::string theirs = "MERGE_HEAD";
  bool found = false;
  // Probed in this order, and the first that resolves wins. With none, theirs keeps the name
  // MERGE_HEAD for display, but found stays false, so incoming is left none.
  for (const char* candidate : {"MERGE_HEAD", "REBASE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD"}) {
    if (run_git(repo, {"rev-parse", "-q", "--verify", candidate})) {
      theirs = candidate;
      found = true;
      break;
    }
  }
  ConflictInfo info;
  if (found) {
    auto head = run_git(repo, {"log", "-1", "--format=%h%x1f%s", theirs});
    if (head) info.incoming = parse_incoming(*head);
    auto names = run_git(repo, {"for-each-ref", "--points-at=" + theirs, "--format=%(refname:short)", "refs/heads",
                                "refs/remotes"});
    // Branches are attached only when the commit itself was parsed; a failed log drops the branch
    // names too.
    if (info.incoming && names) {
      parse::for_each_word(*names, [&info](std::string_view name) {
        // A remote's HEAD only repeats one of its branches.
        if (!name.ends_with("/HEAD")) info.incoming->branches.emplace_back(name);
      });
    }
  }
  info.ours = read_side(repo, "HEAD", '2', path);
  info.theirs = read_side(repo, theirs, '3', path);
  // An optional's truth test is has_value, so a file of size 0 on both sides is still diffed. A
  // side missing from its stage skips the diff and leaves it empty.
  if (info.ours.size && info.theirs.size) {
    auto diff = run_git_diff(repo, {"diff", ":2:" + path, ":3:" + path});
    // This is the only failure conflict_diff returns; every earlier probe just leaves members
    // unset.
    if (!diff) return diff.failure();
    info.diff = std::move(*diff);
  }
  return info;
}

namespace {

// name is always written as a string; each optional member becomes null when absent.
void write_side(JsonWriter& w, const ConflictSide& side) {
  w.begin_object()
      .key("name").string(side.name)
      .key("time").number_or_null(side.time)
      .key("commit").string_or_null(side.commit)
      .key("size").number_or_null(side.size)
      .end_object();
}

}  // namespace

std::string conflict_info_json(const ConflictInfo& info) {
  // The capacity is the diff's length plus room for the fixed keys and both sides, so the writer
  // seldom has to grow.
  JsonWriter w(info.diff.size() + 256);
  // Keys are written in the order ours, theirs, diff, incoming, which the tests compare byte for
  // byte. incoming is null outside an operation.
  w.begin_object().key("ours");
  write_side(w, info.ours);
  w.key("theirs");
  write_side(w, info.theirs);
  w.key("diff").string(info.diff);
  w.key("incoming");
  if (info.incoming) {
    w.begin_object()
        .key("hash").string(info.incoming->hash)
        .key("subject").string(info.incoming->subject)
        .key("branches").string_array(info.incoming->branches)
        .end_object();
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

}  // namespace ibis::git
