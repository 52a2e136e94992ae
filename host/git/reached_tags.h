#pragma once
// Tags that branches already reach, kept between history pages. A date-ordered log from many start
// points computes in-degrees down to the lowest generation among them, so tags deep in the history
// make even the first page walk nearly all of it. A tag that a branch or remote-tracking branch
// reaches adds no commit to the page, so `log` leaves those tags out of its start points. Finding
// them is itself a walk of the whole history: it runs in the background with the commit-graph
// upkeep, and its answer is kept in a file in the user's cache folder with the refs it was found
// for. `log` uses it only while those refs show that it still holds, and runs as before otherwise.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::git {

struct RefValue {
  std::string name;  // the full refname
  std::string oid;   // what it points at (for an annotated tag, the tag object)
  std::string commit;  // the commit it leads to; empty when unknown or not a commit
  bool operator==(const RefValue&) const = default;
};

// What one walk found: the branch and remote-tracking tips it started from, the tags they reach
// (each with the value it had), and a digest of the whole ref listing it was computed for.
struct ReachedTags {
  std::string refs_digest;
  std::vector<RefValue> tips;
  std::vector<RefValue> tags;
};

// `for-each-ref` formats read by parse_refs: the value and name only (what `log` compares), and
// with the commit a tag leads to (what the walk needs).
inline constexpr std::string_view kRefsFormat = "--format=%(objectname)%1f%(refname)";
inline constexpr std::string_view kPeeledRefsFormat =
    "--format=%(objectname)%1f%(refname)%1f%(objecttype)%1f%(*objectname)%1f%(*objecttype)";
// One ref a line; lines without a hexadecimal value and a name under refs/ are skipped.
std::vector<RefValue> parse_refs(std::string_view printed);

// The cache file's text for the repository whose common git folder is `key`, and back; nothing for
// another repository's file or any other shape.
std::string reached_tags_text(const ReachedTags& reached, std::string_view key);
std::optional<ReachedTags> parse_reached_tags(std::string_view text, std::string_view key);

// From the walk's ref listing (kPeeledRefsFormat) and the commits that tags reach and no branch or
// remote-tracking branch does (`rev-list --tags --not --branches --remotes`): what to keep; nothing
// when a tip's name cannot be kept.
std::optional<ReachedTags> reached_tags_from(std::string_view listing, std::string_view unreached_commits,
                              std::string refs_digest);

// How a kept answer stands against the refs now.
struct TagCheck {
  // Tips whose ref moved, and where each ref is now: every old tip must be an ancestor of the new
  // ones for the answer to hold.
  std::vector<std::string> moved_from;
  std::vector<std::string> moved_to;
  std::vector<std::string> excluded;  // refnames of reached tags that still point where they did
  bool every_tag = false;             // every tag there is now is among them
};
// Nothing when a tip it was found from no longer exists (a deleted branch).
std::optional<TagCheck> check_reached_tags(const ReachedTags& reached, const std::vector<RefValue>& now);

// The `--exclude` options that go before `log`'s `--all`: one pattern when every tag is left out,
// else one per tag; none when they would make the command line too long.
inline constexpr std::size_t kExcludeBudget = 24576;
std::vector<std::string> tag_exclusions(const TagCheck& check);

// Where the answers are kept: the user's cache folder; nothing when there is none.
std::optional<std::filesystem::path> reached_tags_folder();

// The options for `log` in `repo` (whose common git folder is `common_dir`): none unless a kept
// answer still holds. Failures only mean none.
std::vector<std::string> reached_tag_exclusions(const std::filesystem::path& repo,
                                                const std::filesystem::path& common_dir);

// The same in steps, so the listing can run beside other git runs: the kept answer for the
// repository whose common git folder is `common_dir` (none without one that names tags), the
// listing it is checked against, and the options from the listing's output.
struct KeptReachedTags {
  std::string key;  // the common git folder it belongs to, as kept
  ReachedTags reached;
};
std::optional<KeptReachedTags> kept_reached_tags(const std::filesystem::path& common_dir);
std::string reached_tags_key(const std::filesystem::path& common_dir);
std::vector<std::string> reached_tags_listing();
std::vector<std::string> reached_tag_exclusions(const std::filesystem::path& repo, const ReachedTags& kept,
                                                std::string_view listed);

// The walk, at low priority, unless the kept answer was found for exactly the refs there are now.
// Nothing is kept when the refs changed while it ran. True when it walked and kept an answer.
Result<bool> update_reached_tags(const std::filesystem::path& repo, const std::filesystem::path& common_dir);

}  // namespace ibis::git
