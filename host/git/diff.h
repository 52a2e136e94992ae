#pragma once
// Diff texts of the working tree and the index, and the two sides of a conflicted file. Patches are
// git's unified diff output, passed through unparsed (the UI parses them).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::git {

// One side of a conflicted file.
struct ConflictSide {
  std::string name;                   // "HEAD", or the reference theirs comes from
  std::optional<std::int64_t> time;   // committer date of the last commit on that side touching the file
  std::optional<std::string> commit;  // "<abbreviated hash> <subject>" of that commit
  std::optional<std::uint64_t> size;  // bytes of the file in the side's index stage; none when deleted there
};

// What theirs brings, for naming it readably: the commit being merged or applied itself (not the
// last one touching the file) and the branches at it.
struct Incoming {
  std::string hash;                   // abbreviated
  std::string subject;
  std::vector<std::string> branches;  // local and remote branches pointing at it
};

struct ConflictInfo {
  ConflictSide ours;
  ConflictSide theirs;
  std::string diff;  // stage 2 against stage 3; empty when a side is missing or both are the same
  std::optional<Incoming> incoming;  // none outside a merge, rebase, cherry-pick or revert
};

// The output of `log -1 --format=%h%x1f%s`: hash and subject, or nothing when there is no 0x1F.
std::optional<Incoming> parse_incoming(std::string_view log_output);

// The output of `log -1 --format=%ct%x1f%h %s`: time and commit, or neither when there is no 0x1F.
struct SideCommit {
  std::optional<std::int64_t> time;
  std::optional<std::string> commit;
};
SideCommit parse_side_commit(std::string_view log_output);

// The output of `cat-file -s`: the size, or none when it is not an unsigned decimal number.
std::optional<std::uint64_t> parse_blob_size(std::string_view cat_file_output);

// How a file's diff treats white space: every change shown, changes in the amount of white space
// ignored (`-b`), or all white space ignored (`-w`).
enum class Whitespace { Exact, IgnoreAmount, IgnoreAll };

// The page's name for a white-space option: null (or absent) for Exact, "amount" or "all"; any
// other text is refused, so no other option reaches git.
Result<Whitespace> parse_whitespace(const std::optional<std::string>& name);

// The git option for `ws`, or none for Exact.
std::optional<std::string> whitespace_option(Whitespace ws);

// One changed file in the working tree: the untracked form wins over the staged one, which wins
// over the working tree against the index.
Result<std::string> file_diff(const std::filesystem::path& repo, const std::string& path, bool staged,
                              bool untracked, Whitespace ws = Whitespace::Exact);

// Only the final diff can fail; the probes for the theirs reference, the side's last commit and the
// stage sizes only leave members empty.
Result<ConflictInfo> conflict_diff(const std::filesystem::path& repo, const std::string& path);

std::string conflict_info_json(const ConflictInfo& info);

}  // namespace ibis::git
