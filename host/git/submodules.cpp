/*
 * Builds a JSON list of a repository's submodules by running git three ways and joining the
 * results. submodules runs plain and --cached `git submodule status --recursive` together and
 * parses both with parse_submodule_status. Only when the plain run lists something does it run a
 * porcelain v2 status for parse_dirty_submodules. join_submodules walks the plain list, pairs each
 * entry with the cached line of the same path, and marks it modified when its path is among the
 * dirty ones; submodules_json then writes the list. Every intermediate struct holds views into
 * git's output strings, so those strings must live until the JSON is built.
 */
#include "git/submodules.h"

#include <algorithm>
#include <array>

#include "base/json_writer.h"
#include "base/parse.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

// Only lowercase hex with at least one digit passes, so an uppercase or empty hash makes the whole
// line be skipped.
bool is_hex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// These are the names the JSON carries; the return after the switch is reached only for a value
// outside the four enumerators.
std::string_view state_name(SubmoduleState state) {
  switch (state) {
    case SubmoduleState::Current: return "current";
    case SubmoduleState::NotInitialized: return "uninitialized";
    case SubmoduleState::OutOfDate: return "out_of_date";
    case SubmoduleState::Conflict: return "conflict";
  }
  return "current";
}

}  // namespace

std::vector<SubmoduleLine> parse_submodule_status(std::string_view bytes) {
  std::vector<SubmoduleLine> out;
  parse::LineReader lines(bytes);
  while (auto line = lines.next()) {
    // A valid line needs a state byte, at least one hash digit and a space before any path, so
    // anything shorter is dropped at once; longer lines that still do not fit are dropped by the
    // checks below.
    if (line->size() < 3) continue;
    SubmoduleLine s;
    // The first byte is the state; any other byte, such as '?', drops the line.
    switch ((*line)[0]) {
      case ' ': s.state = SubmoduleState::Current; break;
      case '-': s.state = SubmoduleState::NotInitialized; break;
      case '+': s.state = SubmoduleState::OutOfDate; break;
      case 'U': s.state = SubmoduleState::Conflict; break;
      default: continue;
    }
    const auto rest = line->substr(1);
    const auto space = rest.find(' ');
    // The hash runs up to the first space, e.g. " aaaa libs/a (heads/main)" gives hash "aaaa" and
    // leaves "libs/a (heads/main)" for the path.
    if (space == std::string_view::npos || !is_hex(rest.substr(0, space))) continue;
    s.hash = rest.substr(0, space);
    std::string_view path = rest.substr(space + 1);
    // git names the checked-out commit after the path of an initialised submodule only.
    if (s.state != SubmoduleState::NotInitialized && path.ends_with(')')) {
      // rfind takes the last " (", so "named (odd) (remotes/origin/HEAD)" keeps "named (odd)";
      // open > 0 keeps a path that begins with " (" from being cut to nothing.
      const auto open = path.rfind(" (");
      if (open != std::string_view::npos && open > 0) path = path.substr(0, open);
    }
    // A hash followed by a lone space leaves an empty path, which is dropped.
    if (path.empty()) continue;
    s.path = path;
    out.push_back(s);
  }
  return out;
}

std::vector<std::string_view> parse_dirty_submodules(std::string_view bytes) {
  std::vector<std::string_view> out;
  while (!bytes.empty()) {
    // Entries end in NUL; a final entry without its NUL is still read whole.
    const auto end = bytes.find('\0');
    const std::string_view entry = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
    // "1 XY S<c><m><u> mH mI mW hH hI path": eight fields before the path.
    if (!entry.starts_with("1 ")) {
      // A rename's entry is followed by its old path, which is no entry of its own.
      if (entry.starts_with("2 ") && !bytes.empty()) {
        const auto skip = bytes.find('\0');
        bytes = skip == std::string_view::npos ? std::string_view{} : bytes.substr(skip + 1);
      }
      continue;
    }
    std::array<std::string_view, 9> f;
    // The entry must split into exactly nine pieces, and the path is taken whole from the last
    // one, so a path holding spaces, as in the test, stays intact.
    if (parse::split_at_most(entry, ' ', f) != 9) continue;
    const auto sub = f[2];
    // The submodule field is four bytes, 'S' then the commit, modified and untracked flags; "N..."
    // marks an ordinary file and is skipped.
    if (sub.size() != 4 || sub[0] != 'S') continue;
    // A new commit alone ('C' in sub[1]) does not count: "SC.." is skipped, while "SCM." and
    // "S..U" are kept.
    if (sub[2] == 'M' || sub[3] == 'U') out.push_back(f[8]);
  }
  return out;
}

std::vector<Submodule> join_submodules(const std::vector<SubmoduleLine>& status, const std::vector<SubmoduleLine>& cached,
                                       const std::vector<std::string_view>& dirty) {
  std::vector<Submodule> out;
  // Exactly one output entry per plain status line, in the same order.
  out.reserve(status.size());
  for (const auto& s : status) {
    Submodule m;
    m.path = s.path;
    m.state = s.state;
    // Not initialised: the hash git prints is the recorded one, and nothing is checked out.
    if (s.state != SubmoduleState::NotInitialized) m.commit = s.hash;
    // A linear search for each entry, with paths compared byte for byte.
    const auto recorded = std::find_if(cached.begin(), cached.end(), [&](const SubmoduleLine& c) { return c.path == s.path; });
    // With no cached line of the same path, an uninitialised entry falls back to its own hash,
    // since that is already the recorded one; any other entry gets an empty recorded.
    m.recorded = recorded != cached.end() ? recorded->hash : s.state == SubmoduleState::NotInitialized ? s.hash : std::string_view{};
    // dirty holds paths from the top-level repository's status, so a nested entry is marked only
    // if its own path appears there.
    m.modified = std::find(dirty.begin(), dirty.end(), s.path) != dirty.end();
    out.push_back(m);
  }
  return out;
}

std::string submodules_json(const std::vector<Submodule>& submodules) {
  JsonWriter w;
  w.begin_array();
  for (const auto& s : submodules) {
    w.begin_object()
        .key("path").path(s.path)
        .key("recorded").string(s.recorded)
        .key("commit").string(s.commit)
        .key("state").string(state_name(s.state))
        .key("modified").boolean(s.modified)
        .end_object();
  }
  w.end_array();
  return w.take();
}

Result<std::string> submodules(const std::filesystem::path& repo) {
  const auto runs = run_git_together(repo, {
      {"submodule", "status", "--recursive"},
      {"submodule", "status", "--cached", "--recursive"},
  });
  // If either status run failed, its failure is returned before anything is parsed.
  for (const auto& r : runs)
    if (!r) return r.failure();
  const auto status = parse_submodule_status(*runs[0]);
  // No submodules: answer an empty JSON array without running the third git command.
  if (status.empty()) return std::string("[]");
  // Changes inside a nested submodule show on the top-level one that holds it.
  auto porcelain = run_git(repo, {"status", "--porcelain=v2", "-z", "--untracked-files=no", "--ignore-submodules=none"});
  if (!porcelain) return porcelain.failure();
  // runs and porcelain own the bytes every view points into, and both outlive this expression.
  return submodules_json(join_submodules(status, parse_submodule_status(*runs[1]), parse_dirty_submodules(*porcelain)));
}

}  // namespace ibis::git
