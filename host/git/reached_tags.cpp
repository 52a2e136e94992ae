/*
 * Keeps, for each repository, a file in the user's cache folder naming the tags its branches and
 * remote-tracking branches reach, and turns a kept answer that still holds into `--exclude`
 * options for `log`. update_reached_tags does the writing side: it digests the plain ref listing,
 * walks only when that digest differs from the kept one, and replaces the file whole. The reading
 * side goes kept_reached_tags, then check_reached_tags against a fresh listing, then still_reached
 * for tips that moved, then tag_exclusions. Files are found by a SHA-256 of the canonical common
 * git folder, and that folder is also written inside the file and checked on reading.
 */
#include "git/reached_tags.h"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>
#include <unordered_set>

#include "base/parse.h"
#include "base/path.h"
#include "base/text.h"
#include "git/runner.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/sha256.h"

namespace ibis::git {

namespace {

// The first line of every cache file; parse_reached_tags rejects any other, so files written in
// another format read as nothing and are walked again.
constexpr std::string_view kHeader = "ibis-git reached tags 1";
constexpr std::string_view kTags = "refs/tags/";


// Lowercase hexadecimal of the length of a SHA-1 (40) or SHA-256 (64) object name; uppercase is
// rejected.
bool is_oid(std::string_view s) {
  return (s.size() == 40 || s.size() == 64) &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// git refuses these in refnames; a name holding one anyway would be a pattern to --exclude.
bool plain_refname(std::string_view name) {
  // Also keeps the cache text readable: a space would give a line a fourth field, and a control
  // character such as LF would cut the line in two.
  return name.starts_with("refs/") && name.find_first_of("*?[\\ \x7f") == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool is_tip(std::string_view name) { return name.starts_with("refs/heads/") || name.starts_with("refs/remotes/"); }

// When no random bytes are available the suffix is empty.
std::string random_suffix() {
  auto bytes = platform::random_bytes(8);
  if (!bytes) return {};
  return text::hex(*bytes);
}

// When the digest cannot be made this gives an empty text.
std::string digest(std::string_view bytes) {
  platform::Sha256 h;
  h.update(bytes);
  return h.hex_digest().value_or(std::string());
}

// Different spellings of the same folder (a symlink, a "..") resolve to one key and so to one
// cache file; when that fails the path is used as given.
std::string key_of(const std::filesystem::path& common_dir) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(common_dir, ec);
  return path_text(ec ? common_dir : canonical);
}

// The file name is the hex digest of the key, so every repository gets a flat name of the same
// length in one folder.
std::optional<std::filesystem::path> cache_file(const std::string& key) {
  auto folder = reached_tags_folder();
  if (!folder) return std::nullopt;
  return *folder / digest(key);
}

// A failed read and an empty result both give nothing, as does a file whose text does not parse
// for this key.
std::optional<ReachedTags> read_cache(const std::filesystem::path& file, const std::string& key) {
  auto text = platform::read_file(file);
  if (!text || !*text) return std::nullopt;
  return parse_reached_tags(**text, key);
}

// Replaced whole (a new file renamed over the old one), so a reader never sees half of it.
Result<void> write_cache(const std::filesystem::path& file, std::string_view text) {
  if (auto made = platform::make_private_folder(file.parent_path()); !made) return made;
  // The temporary file sits in the target's own folder, so the rename below stays within one file
  // system.
  const auto part = file.parent_path() / (file.filename().string() + "." + random_suffix() + ".part");
  // Run at once as a lambda so that every failing step reaches the same cleanup below.
  Result<void> done = [&]() -> Result<void> {
    auto w = platform::FileWriter::create(part);
    if (!w) return w.failure();
    if (auto wrote = w->write(text); !wrote) return wrote;
    return w->finish();
  }();
  std::error_code ec;
  if (done) {
    std::filesystem::rename(part, file, ec);
    if (ec) done = fail(ec.message());
  }
  // Left behind only on failure; the error from removing it is not reported, and `done` keeps the
  // first failure.
  if (!done) std::filesystem::remove(part, ec);
  return done;
}

// Every old tip an ancestor of (or equal to) a current one. With a commit-graph this walks only the
// commits between them.
bool still_reached(const std::filesystem::path& repo, const TagCheck& check) {
  if (check.moved_from.empty()) return true;
  std::string input;
  // Old tips are start points and new tips are negated, so rev-list prints a commit only if one is
  // reachable from an old tip and from no new one. Example: B moved to C, with C descending from
  // B, gives "B\n^C\n" and no output.
  for (const auto& oid : check.moved_from) input.append(oid).push_back('\n');
  for (const auto& oid : check.moved_to) input.append("^").append(oid).push_back('\n');
  Command c = base_git_command(repo);
  c.args.insert(c.args.end(), {"rev-list", "-n1", "--stdin"});
  GitRun how;
  how.input = std::move(input);
  auto out = run_git(c, how);
  // A failed run counts as not reached, so the kept answer is not used.
  return out && text::trim(*out).empty();
}

}  // namespace

std::vector<RefValue> parse_refs(std::string_view printed) {
  std::vector<RefValue> out;
  parse::LineReader lines(printed);
  while (auto line = lines.next()) {
    std::array<std::string_view, 5> f;
    const auto n = parse::split_at_most(*line, '\x1f', f);
    // Two fields come from kRefsFormat, five from kPeeledRefsFormat; three or four fields match
    // neither and are skipped.
    if (n != 2 && n != 5) continue;
    if (!is_oid(f[0]) || !f[1].starts_with("refs/")) continue;
    RefValue r{std::string(f[1]), std::string(f[0]), {}};
    if (n == 5) {
      // A tag of a tree, or a tag of a tag, keeps an empty commit, so reached_tags_from never
      // keeps it.
      if (f[2] == "commit") r.commit = r.oid;
      else if (f[2] == "tag" && f[4] == "commit" && is_oid(f[3])) r.commit = std::string(f[3]);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::string reached_tags_text(const ReachedTags& reached, std::string_view key) {
  std::string out;
  // Tips come before tags, each as "kind oid name", e.g. "tag <oid> refs/tags/v1".
  out.append(kHeader).append("\nrepo ").append(key).append("\nrefs ").append(reached.refs_digest).push_back('\n');
  for (const auto& t : reached.tips) out.append("tip ").append(t.oid).append(" ").append(t.name).push_back('\n');
  for (const auto& t : reached.tags) out.append("tag ").append(t.oid).append(" ").append(t.name).push_back('\n');
  return out;
}

std::optional<ReachedTags> parse_reached_tags(std::string_view text, std::string_view key) {
  parse::LineReader lines(text);
  // Empty text gives nullopt here, which never equals the header, so it is rejected.
  if (lines.next() != kHeader) return std::nullopt;
  const auto repo = lines.next();
  if (!repo || *repo != "repo " + std::string(key)) return std::nullopt;
  const auto refs = lines.next();
  if (!refs || !refs->starts_with("refs ")) return std::nullopt;
  ReachedTags out;
  out.refs_digest = std::string(refs->substr(5));
  while (auto line = lines.next()) {
    std::array<std::string_view, 3> f;
    // One bad line rejects the whole file; a line's kind must also match its namespace, tips under
    // heads or remotes and tags under refs/tags/.
    if (!parse::split_exact(*line, ' ', f) || !is_oid(f[1]) || !plain_refname(f[2])) return std::nullopt;
    RefValue r{std::string(f[2]), std::string(f[1]), {}};
    if (f[0] == "tip" && is_tip(f[2])) out.tips.push_back(std::move(r));
    else if (f[0] == "tag" && f[2].starts_with(kTags)) out.tags.push_back(std::move(r));
    else return std::nullopt;
  }
  return out;
}

std::optional<ReachedTags> reached_tags_from(std::string_view listing, std::string_view unreached_commits,
                                             std::string refs_digest) {
  std::unordered_set<std::string_view> unreached;
  // The set holds views into `unreached_commits`, which outlives it.
  parse::for_each_word(unreached_commits, [&](std::string_view h) { unreached.insert(h); });
  ReachedTags out;
  out.refs_digest = std::move(refs_digest);
  for (auto& r : parse_refs(listing)) {
    if (!plain_refname(r.name)) {
      // A tip that could not be written down could not be checked later.
      if (is_tip(r.name)) return std::nullopt;
      // A tag whose name cannot be written is not kept, so `log` still starts from it.
      continue;
    }
    if (is_tip(r.name)) {
      out.tips.push_back(RefValue{r.name, r.oid, {}});
    } else if (r.name.starts_with(kTags) && !r.commit.empty() && !unreached.contains(r.commit)) {
      out.tags.push_back(RefValue{r.name, r.oid, {}});
    }
  }
  return out;
}

std::optional<TagCheck> check_reached_tags(const ReachedTags& reached, const std::vector<RefValue>& now) {
  std::map<std::string_view, std::string_view> current;
  std::size_t tags_now = 0;
  for (const auto& r : now) {
    // emplace keeps the first value when a name appears twice.
    current.emplace(r.name, r.oid);
    if (r.name.starts_with(kTags)) ++tags_now;
  }
  TagCheck out;
  for (const auto& tip : reached.tips) {
    const auto it = current.find(tip.name);
    // A deleted tip may have been the only way to a kept tag, so the whole answer is dropped.
    if (it == current.end()) return std::nullopt;
    if (it->second != tip.oid) {
      out.moved_from.push_back(tip.oid);
      out.moved_to.emplace_back(it->second);
    }
  }
  for (const auto& tag : reached.tags) {
    const auto it = current.find(tag.name);
    // A tag that was deleted or now points elsewhere drops out of `excluded`, and `log` starts
    // from it again.
    if (it != current.end() && it->second == tag.oid) out.excluded.push_back(tag.name);
  }
  // Example: kept v1 and v2, with v1, v2 and new there now, gives 2 excluded against 3 tags, so
  // false.
  out.every_tag = !out.excluded.empty() && out.excluded.size() == tags_now;
  return out;
}

std::vector<std::string> tag_exclusions(const TagCheck& check) {
  if (check.every_tag) return {"--exclude=refs/tags/*"};
  std::vector<std::string> out;
  std::size_t size = 0;
  for (const auto& name : check.excluded) {
    out.push_back("--exclude=" + name);
    size += out.back().size() + 1;
    // Each option is counted with one byte for its separator, e.g. "--exclude=refs/tags/v1" as 23;
    // past the budget no options are given at all, not a partial list.
    if (size > kExcludeBudget) return {};
  }
  return out;
}

std::optional<std::filesystem::path> reached_tags_folder() {
#ifdef _WIN32
  auto base = platform::environment_variable("LOCALAPPDATA");
  if (!base || base->empty()) return std::nullopt;
  return utf8_path(*base) / "Ibis Git" / "reached-tags";
#else
  // A relative XDG_CACHE_HOME is ignored and HOME is tried instead; a relative HOME gives no
  // folder.
  if (auto xdg = platform::environment_variable("XDG_CACHE_HOME"); xdg && utf8_path(*xdg).is_absolute()) {
    return utf8_path(*xdg) / "ibis-git" / "reached-tags";
  }
  auto home = platform::environment_variable("HOME");
  if (!home || !utf8_path(*home).is_absolute()) return std::nullopt;
  return utf8_path(*home) / ".cache" / "ibis-git" / "reached-tags";
#endif
}

std::optional<KeptReachedTags> kept_reached_tags(const std::filesystem::path& common_dir) {
  auto key = key_of(common_dir);
  const auto file = cache_file(key);
  if (!file) return std::nullopt;
  auto reached = read_cache(*file, key);
  // An answer without tags would exclude nothing, so it is treated as none and the listing is
  // spared.
  if (!reached || reached->tags.empty()) return std::nullopt;
  return KeptReachedTags{std::move(key), std::move(*reached)};
}

std::string reached_tags_key(const std::filesystem::path& common_dir) { return key_of(common_dir); }

std::vector<std::string> reached_tags_listing() {
  return {"for-each-ref", std::string(kRefsFormat), "refs/heads", "refs/remotes", "refs/tags"};
}

std::vector<std::string> reached_tag_exclusions(const std::filesystem::path& repo, const ReachedTags& kept,
                                                std::string_view listed) {
  const auto check = check_reached_tags(kept, parse_refs(listed));
  // still_reached comes last because it is the only check that runs git.
  if (!check || check->excluded.empty() || !still_reached(repo, *check)) return {};
  return tag_exclusions(*check);
}

std::vector<std::string> reached_tag_exclusions(const std::filesystem::path& repo,
                                                const std::filesystem::path& common_dir) {
  const auto kept = kept_reached_tags(common_dir);
  if (!kept) return {};
  auto refs = run_git(repo, reached_tags_listing());
  if (!refs) return {};
  return reached_tag_exclusions(repo, kept->reached, *refs);
}

Result<bool> update_reached_tags(const std::filesystem::path& repo, const std::filesystem::path& common_dir) {
  const auto key = key_of(common_dir);
  const auto file = cache_file(key);
  // No cache folder means nothing can be kept, which is not a failure.
  if (!file) return false;
  // The plain listing says whether anything changed; the peeled one reads every tag's object (a
  // quarter of a second for a thousand tags in a large pack), so it is made only for a walk.
  const std::vector<std::string> listing = {"for-each-ref", std::string(kRefsFormat), "refs/heads", "refs/remotes",
                                            "refs/tags"};
  auto before = run_git(repo, listing);
  if (!before) return before.failure();
  const auto refs_digest = digest(*before);
  // A kept answer for the same listing still holds; an unreadable one leads to a fresh walk.
  if (const auto kept = read_cache(*file, key); kept && kept->refs_digest == refs_digest) return false;
  // Without a branch nothing is reached; without a tag there is nothing to find.
  const auto refs = parse_refs(*before);
  const bool tips = std::any_of(refs.begin(), refs.end(), [](const RefValue& r) { return is_tip(r.name); });
  const bool tags = std::any_of(refs.begin(), refs.end(), [](const RefValue& r) { return r.name.starts_with(kTags); });
  if (!tips || !tags) return false;

  auto peeled = run_git(repo, {"for-each-ref", std::string(kPeeledRefsFormat), "refs/heads", "refs/remotes", "refs/tags"});
  if (!peeled) return peeled.failure();
  Command c = base_git_command(repo);
  c.low_priority = true;
  // Prints every commit that tags reach and no branch or remote-tracking branch does.
  c.args.insert(c.args.end(), {"rev-list", "--tags", "--not", "--branches", "--remotes"});
  auto unreached = run_git(c);
  if (!unreached) return unreached.failure();
  // A ref that changed during the walk would make the answer belong to no state of the refs.
  auto after = run_git(repo, listing);
  if (!after) return after.failure();
  // The listings are compared as bytes, and the digest kept is the one from before the walk, so it
  // describes refs the walk matched.
  if (*after != *before) return false;
  const auto reached = reached_tags_from(*peeled, *unreached, refs_digest);
  if (!reached) return false;
  if (auto kept = write_cache(*file, reached_tags_text(*reached, key)); !kept) return kept.failure();
  return true;
}

}  // namespace ibis::git
