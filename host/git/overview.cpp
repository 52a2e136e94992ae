#include "git/overview.h"

#include <array>
#include <utility>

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

Tags parse_tags(std::string_view bytes) {
  Tags out;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    std::string_view record = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (record.starts_with('\n')) record.remove_prefix(1);
    // The message is the rest, whatever it holds.
    std::array<std::string_view, 6> f;
    std::size_t i = 0;
    for (; i < 5; ++i) {
      const auto at = record.find(kFieldEnd);
      if (at == std::string_view::npos) break;
      f[i] = record.substr(0, at);
      record.remove_prefix(at + 1);
    }
    if (i < 5) continue;
    f[5] = record;
    out.names.push_back(f[0]);
    if (f[1] != "tag") continue;
    std::string_view message = f[5];
    while (message.ends_with('\n')) message.remove_suffix(1);
    out.notes.push_back(TagNote{f[0], f[2], f[3], parse::parse_i64(f[4]).value_or(0), message});
  }
  return out;
}

std::string without_password(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const auto host_start = scheme + 3;
  const auto path = url.find('/', host_start);
  const auto authority = url.substr(host_start, path == std::string_view::npos ? std::string_view::npos : path - host_start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, host_start + colon));
  out += url.substr(host_start + at);
  return out;
}

std::vector<RemoteUrl> parse_remote_urls(std::string_view bytes) {
  std::vector<RemoteUrl> out;
  parse::LineReader lines(bytes);
  while (auto line = lines.next()) {
    const auto tab = line->find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view rest = line->substr(tab + 1);
    std::string_view kind;
    for (std::string_view k : {"fetch", "push"}) {
      const std::string suffix = " (" + std::string(k) + ")";
      if (rest.ends_with(suffix)) {
        kind = k;
        rest.remove_suffix(suffix.size());
      }
    }
    if (kind.empty()) continue;
    out.push_back(RemoteUrl{line->substr(0, tab), without_password(rest), kind});
  }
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
  w.key("tag_notes").begin_array();
  for (const auto& t : o.tag_notes) {
    w.begin_object()
        .key("name").string(t.name)
        .key("tagger").string(t.tagger)
        .key("email").string(t.email)
        .key("time").number(t.time)
        .key("message").string(t.message)
        .end_object();
  }
  w.end_array().key("remote_urls").begin_array();
  for (const auto& r : o.remote_urls) {
    w.begin_object().key("remote").string(r.remote).key("url").string(r.url).key("kind").string(r.kind).end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

Result<std::string> overview(const std::filesystem::path& repo) {
  // The eight runs read independent things, so they run at the same time; their outputs stay
  // alive here while the views into them are written.
  const auto runs = run_git_together(repo, {
      {"rev-parse", "--verify", "-q", "HEAD"},
      {"symbolic-ref", "--short", "-q", "HEAD"},
      {"for-each-ref", "refs/heads", std::string(kBranchFormat)},
      {"for-each-ref", "refs/remotes", "--format=%(refname:short)"},
      {"for-each-ref", "refs/tags", "--sort=-creatordate", std::string(kTagFormat)},
      {"stash", "list", std::string(kStashFormat)},
      {"remote"},
      {"remote", "-v"},
  });
  const auto& head_hash = runs[0];
  const auto& head = runs[1];
  const auto& branches = runs[2];
  const auto& remote_branches = runs[3];
  const auto& tags = runs[4];
  const auto& stashes = runs[5];
  const auto& remotes = runs[6];
  const auto& remote_urls = runs[7];
  // HEAD's two runs may fail; otherwise the first failing listing, in this order, is the failure.
  for (std::size_t i = 2; i < runs.size(); ++i) {
    if (!runs[i]) return runs[i].failure();
  }

  Overview o;
  if (head_hash) o.head_hash = text::trim(*head_hash);
  if (head) o.head = text::trim(*head);
  o.branches = parse_branches(*branches);
  o.remote_branches = parse_remote_branches(*remote_branches);
  auto parsed_tags = parse_tags(*tags);
  o.tags = std::move(parsed_tags.names);
  o.tag_notes = std::move(parsed_tags.notes);
  o.stashes = parse_stashes(*stashes);
  o.remotes = parse_lines(*remotes);
  o.remote_urls = parse_remote_urls(*remote_urls);
  return overview_json(o);
}

}  // namespace ibis::git
