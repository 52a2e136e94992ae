#include "git/overview.h"

#include <array>

#include "base/json_writer.h"
#include "base/text.h"
#include "base/parse.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

constexpr char kFieldEnd = '\x1f';

void write_views(JsonWriter& w, const std::vector<std::string_view>& values) {
  w.begin_array();
  for (auto v : values) w.string(v);
  w.end_array();
}

}  // namespace

Tracking parse_tracking(std::string_view text) {
  Tracking t;
  constexpr std::string_view kSep = ", ";
  while (true) {
    const auto at = text.find(kSep);
    const auto piece = text.substr(0, at);
    if (piece.starts_with("ahead ")) t.ahead = parse::parse_u32(piece.substr(6)).value_or(0);
    if (piece.starts_with("behind ")) t.behind = parse::parse_u32(piece.substr(7)).value_or(0);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + kSep.size());
  }
  return t;
}

std::vector<Branch> parse_branches(std::string_view bytes) {
  std::vector<Branch> out;
  parse::LineReader lines(bytes);
  while (auto line = lines.next()) {
    std::array<std::string_view, 6> f;
    if (!parse::split_exact(*line, kFieldEnd, f)) continue;
    const Tracking t = parse_tracking(f[3]);
    const bool current = f[0] == "*";
    out.push_back(Branch{f[1], f[2], t.ahead, t.behind, f[4], current, !current && !f[5].empty()});
  }
  return out;
}

std::vector<std::string_view> parse_remote_branches(std::string_view bytes) {
  std::vector<std::string_view> out;
  parse::LineReader lines(bytes);
  while (auto line = lines.next()) {
    if (!line->ends_with("/HEAD") && line->find('/') != std::string_view::npos) out.push_back(*line);
  }
  return out;
}

std::vector<Stash> parse_stashes(std::string_view bytes) {
  std::vector<Stash> out;
  parse::LineReader lines(bytes);
  while (auto line = lines.next()) {
    std::array<std::string_view, 3> f;
    if (parse::split_exact(*line, kFieldEnd, f)) out.push_back(Stash{f[0], f[1], f[2]});
  }
  return out;
}

std::vector<std::string_view> parse_lines(std::string_view bytes) {
  std::vector<std::string_view> out;
  parse::LineReader lines(bytes);
  while (auto line = lines.next()) out.push_back(*line);
  return out;
}

std::string overview_json(const Overview& o) {
  JsonWriter w;
  w.begin_object().key("head").string_or_null(o.head).key("head_hash").string_or_null(o.head_hash);
  w.key("branches").begin_array();
  for (const auto& b : o.branches) {
    w.begin_object()
        .key("name").string(b.name)
        .key("upstream").string(b.upstream)
        .key("ahead").number(b.ahead)
        .key("behind").number(b.behind)
        .key("hash").string(b.hash)
        .key("current").boolean(b.current)
        .key("elsewhere").boolean(b.elsewhere)
        .end_object();
  }
  w.end_array().key("remote_branches");
  write_views(w, o.remote_branches);
  w.key("tags");
  write_views(w, o.tags);
  w.key("stashes").begin_array();
  for (const auto& s : o.stashes) {
    w.begin_object().key("name").string(s.name).key("hash").string(s.hash).key("message").string(s.message).end_object();
  }
  w.end_array().key("remotes");
  write_views(w, o.remotes);
  w.end_object();
  return w.take();
}

Result<std::string> overview(const std::filesystem::path& repo) {
  // The seven runs read independent things, so they run at the same time; their outputs stay
  // alive here while the views into them are written.
  const auto runs = run_git_together(repo, {
      {"rev-parse", "--verify", "-q", "HEAD"},
      {"symbolic-ref", "--short", "-q", "HEAD"},
      {"for-each-ref", "refs/heads", std::string(kBranchFormat)},
      {"for-each-ref", "refs/remotes", "--format=%(refname:short)"},
      {"for-each-ref", "refs/tags", "--sort=-creatordate", "--format=%(refname:short)"},
      {"stash", "list", std::string(kStashFormat)},
      {"remote"},
  });
  const auto& head_hash = runs[0];
  const auto& head = runs[1];
  const auto& branches = runs[2];
  const auto& remote_branches = runs[3];
  const auto& tags = runs[4];
  const auto& stashes = runs[5];
  const auto& remotes = runs[6];
  // HEAD's two runs may fail; otherwise the first failing listing, in this order, is the failure.
  for (std::size_t i = 2; i < runs.size(); ++i) {
    if (!runs[i]) return runs[i].failure();
  }

  Overview o;
  if (head_hash) o.head_hash = text::trim(*head_hash);
  if (head) o.head = text::trim(*head);
  o.branches = parse_branches(*branches);
  o.remote_branches = parse_remote_branches(*remote_branches);
  o.tags = parse_lines(*tags);
  o.stashes = parse_stashes(*stashes);
  o.remotes = parse_lines(*remotes);
  return overview_json(o);
}

}  // namespace ibis::git
