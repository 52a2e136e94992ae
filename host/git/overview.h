#pragma once
// The repository overview: checked-out branch and commit, local branches with upstream and
// ahead/behind counts, remote-tracking branches, tags (with annotated tags' messages), stashes and
// remotes with their URLs, read from eight short git runs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::git {

// %(HEAD) refname upstream tracking objectname worktreepath, fields ended by 0x1F.
inline constexpr std::string_view kBranchFormat =
    "--format=%(HEAD)%1f%(refname:short)%1f%(upstream:short)%1f%(upstream:track,nobracket)%1f%("
    "objectname)%1f%(worktreepath)";
inline constexpr std::string_view kStashFormat = "--format=%gd%x1f%H%x1f%s";
// Tags newest first: name, object type, tagger name, tagger e-mail, tagger date, message; each
// record ends with NUL (git adds a line break after it).
inline constexpr std::string_view kTagFormat =
    "--format=%(refname:short)%1f%(objecttype)%1f%(taggername)%1f%(taggeremail)%1f%(taggerdate:unix)%1f%("
    "contents)%00";

struct Tracking {
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
};

// git's tracking text ("ahead 2, behind 1", "gone", empty); unreadable counts are 0.
Tracking parse_tracking(std::string_view text);

// Views point into git's output.
struct Branch {
  std::string_view name;
  std::string_view upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  std::string_view hash;
  bool current = false;
  bool elsewhere = false;  // checked out in another working tree
};

struct Stash {
  std::string_view name;  // stash@{n}
  std::string_view hash;
  std::string_view message;
};

// Lines of kBranchFormat output; lines without exactly six fields are skipped.
std::vector<Branch> parse_branches(std::string_view bytes);
// Remote-tracking branch names without the symbolic HEAD entries (remote/HEAD or a bare remote).
std::vector<std::string_view> parse_remote_branches(std::string_view bytes);
// Lines of kStashFormat output; lines without exactly three fields are skipped.
std::vector<Stash> parse_stashes(std::string_view bytes);
// Every line, in order (tags, remotes).
std::vector<std::string_view> parse_lines(std::string_view bytes);

// An annotated tag's tagger and message (email with its angle brackets, as git prints it).
struct TagNote {
  std::string_view name;
  std::string_view tagger;
  std::string_view email;
  std::int64_t time = 0;
  std::string_view message;
};
struct Tags {
  std::vector<std::string_view> names;  // every tag, in git's order
  std::vector<TagNote> notes;           // the annotated ones
};
// Records of kTagFormat output; a record with fewer than six fields is skipped.
Tags parse_tags(std::string_view bytes);

// One URL of a remote, as `git remote -v` lists it ("fetch" or "push").
struct RemoteUrl {
  std::string_view remote;
  std::string url;  // without a password written into it
  std::string_view kind;
};
std::vector<RemoteUrl> parse_remote_urls(std::string_view bytes);
// "scheme://user:secret@host/…" without ":secret"; any other URL as it is.
std::string without_password(std::string_view url);

struct Overview {
  std::optional<std::string_view> head;
  std::optional<std::string_view> head_hash;
  std::vector<Branch> branches;
  std::vector<std::string_view> remote_branches;
  std::vector<std::string_view> tags;
  std::vector<Stash> stashes;
  std::vector<std::string_view> remotes;
  std::vector<TagNote> tag_notes;
  std::vector<RemoteUrl> remote_urls;
};

std::string overview_json(const Overview& o);

// The command. Result is JSON text; the first failing ref listing is the failure.
Result<std::string> overview(const std::filesystem::path& repo);

}  // namespace ibis::git
