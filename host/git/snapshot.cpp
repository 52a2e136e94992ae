/*
 * Records the repository's state around each app action as git objects under kSnapshotRefs, lists
 * those records, and restores one. snapshot_begin captures HEAD, the branch and tag refs, the
 * stash reflog, the index with every stage, the working files and git's in-progress operation
 * files into one tree. It commits that tree on top of a keeper commit whose parents are every
 * referenced commit, and stores the result as <id>/before. snapshot_end does the same as
 * <id>/after, with a summary of what changed. snapshot_restore checks, unless forced, that nothing
 * changed since the last finished action, then begins its own operation, writes back operation
 * files, refs, index and files in that order, and ends the operation. Temporary indexes and record
 * files are created in the git folder and removed by TempPath.
 */
#include "git/snapshot.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "base/json_writer.h"
#include "base/text.h"
#include "git/runner.h"
#include "platform/files.h"

namespace ibis::git {

namespace fs = std::filesystem;

namespace {

// ---- small text helpers ----

std::vector<std::string_view> split(std::string_view text, char sep) {
  // Empty text gives no pieces. A trailing separator adds no piece, but empty pieces in the middle
  // are kept: "a\nb\n" gives {"a","b"}, and "a\n\nb" gives {"a","","b"}.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

// Trims the text, then turns every CR and LF into a space, so a label can never add lines to a
// commit message or break its trailer block.
std::string one_line(std::string_view text) {
  std::string out(text::trim(text));
  std::replace_if(out.begin(), out.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
  return out;
}

// Only the branch and tag prefixes are removed; any other name, such as refs/stash, is returned
// whole.
std::string short_ref(std::string_view name) {
  for (std::string_view prefix : {"refs/heads/", "refs/tags/"})
    if (name.starts_with(prefix)) return std::string(name.substr(prefix.size()));
  return std::string(name);
}

// The first line that starts with the key followed directly by ": " wins, and its value is
// trimmed; "Ibis-Kindred: x" does not match "Ibis-Kind".
std::string trailer(std::string_view message, std::string_view key) {
  for (const auto line : split(message, '\n')) {
    if (line.starts_with(key) && line.substr(key.size()).starts_with(": "))
      return std::string(text::trim(line.substr(key.size() + 2)));
  }
  return {};
}

// `cat-file --batch` output: each object's name, type and bytes, in the order asked.
struct BatchObject {
  std::string hash;
  std::string type;  // "missing" when git has no such object
  // Exactly size bytes of the object's content; empty for a missing object.
  std::string bytes;
};

// Each record is "<hash> <type> <size>\n", then the bytes, then a newline, and "<hash> missing\n"
// for an absent object. Parsing stops at any other header, or at a size that runs past the end, so
// a short result means damaged output. For example, "abc blob 3\nxyz\n" gives one object with
// bytes "xyz".
std::vector<BatchObject> parse_batch(std::string_view out) {
  std::vector<BatchObject> objects;
  while (!out.empty()) {
    const auto lf = out.find('\n');
    if (lf == std::string_view::npos) break;
    const auto words = split(out.substr(0, lf), ' ');
    out.remove_prefix(lf + 1);
    if (words.size() == 2 && words[1] == "missing") {
      objects.push_back({std::string(words[0]), "missing", {}});
      continue;
    }
    if (words.size() != 3) break;
    std::size_t size = 0;
    for (const char ch : words[2]) size = size * 10 + static_cast<std::size_t>(ch - '0');
    if (size > out.size()) break;
    objects.push_back({std::string(words[0]), std::string(words[1]), std::string(out.substr(0, size))});
    // min lets the last object end without its trailing newline.
    out.remove_prefix(std::min(out.size(), size + 1));
  }
  return objects;
}

// Microseconds since the epoch by the system clock; snapshot ids and temporary file names are
// built from it.
std::int64_t now_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string padded_id(std::int64_t micros) {
  std::string digits = std::to_string(micros);
  // Padding to 17 digits gives every id the same length, so ids sort as text in time order; 42
  // becomes "00000000000000042".
  if (digits.size() < 17) digits.insert(0, 17 - digits.size(), '0');
  return digits;
}

// The in-progress files of the git folder that an action can start or end.
constexpr std::string_view kStateNames[] = {"MERGE_HEAD", "MERGE_MSG",  "MERGE_MODE", "AUTO_MERGE",
                                            "CHERRY_PICK_HEAD", "REVERT_HEAD", "SQUASH_MSG", "rebase-merge",
                                            "rebase-apply", "sequencer"};

}  // namespace

// ---- pure parts ----

std::string snapshot_message(std::string_view kind, std::string_view label, std::string_view of) {
  // An empty label becomes "Action", and "of" gets a trailer only when given. For example, kind
  // "commit" with label "Fix" gives "Fix\n\nIbis-Kind: commit\n".
  std::string m = one_line(label);
  if (m.empty()) m = "Action";
  m += "\n\nIbis-Kind: " + one_line(kind) + "\n";
  if (!of.empty()) m += "Ibis-Of: " + one_line(of) + "\n";
  return m;
}

std::vector<SnapshotOp> parse_snapshot_ops(std::string_view output) {
  // std::greater orders the padded ids newest first, and callers rely on that order.
  std::map<std::string, SnapshotOp, std::greater<>> ops;
  // Each record ends with \x1e from the format; the newline for-each-ref prints after it is
  // stripped from the start of the next record.
  for (auto record : split(output, '\x1e')) {
    while (!record.empty() && record.front() == '\n') record.remove_prefix(1);
    const auto fields = split(record, '\0');
    // The fields are refname, committer date and message; a ref outside kSnapshotRefs, or one
    // without a date field, is skipped.
    if (fields.size() < 2 || !fields[0].starts_with(kSnapshotRefs)) continue;
    const auto rest = fields[0].substr(kSnapshotRefs.size());
    const auto slash = rest.find('/');
    // The part after kSnapshotRefs must be "<id>/<which>"; anything else is ignored.
    if (slash == std::string_view::npos) continue;
    const std::string id(rest.substr(0, slash));
    const auto which = rest.substr(slash + 1);
    const std::string_view message = fields.size() > 2 ? fields[2] : std::string_view();
    auto& op = ops[id];
    op.id = id;
    // The before commit gives the label, kind, of and time. Its committer date in Unix seconds is
    // the snapshot's time, with any non-digit skipped.
    if (which == "before") {
      op.label = std::string(text::trim(message.substr(0, message.find('\n'))));
      op.kind = trailer(message, "Ibis-Kind");
      op.of = trailer(message, "Ibis-Of");
      std::int64_t t = 0;
      for (const char ch : fields[1])
        if (ch >= '0' && ch <= '9') t = t * 10 + (ch - '0');
      op.time = t;
    } else if (which == "after") {
      // The after commit only marks the operation as ended and adds the summary that end_in wrote.
      op.ended = true;
      std::uint32_t n = 0;
      for (const char ch : trailer(message, "Ibis-Files"))
        if (ch >= '0' && ch <= '9') n = n * 10 + static_cast<std::uint32_t>(ch - '0');
      op.files = n;
      // Kept in a variable: the views that split makes point into it.
      const std::string refs = trailer(message, "Ibis-Refs");
      for (const auto r : split(refs, ' '))
        if (!r.empty()) op.refs.emplace_back(r);
    }
  }
  std::vector<SnapshotOp> out;
  // An entry without a kind is left out: one that has only an after ref, or one begun with an
  // empty kind.
  for (auto& [id, op] : ops)
    if (!op.kind.empty()) out.push_back(std::move(op));
  return out;
}

// Reads the lines of a refs record, "<hash> <type> <refname>". A line with fewer than three words,
// or with an empty hash or name, is skipped.
std::vector<SnapshotRef> parse_snapshot_refs(std::string_view text) {
  std::vector<SnapshotRef> refs;
  for (const auto line : split(text, '\n')) {
    const auto words = split(line, ' ');
    if (words.size() < 3 || words[0].empty() || words[2].empty()) continue;
    refs.push_back({std::string(words[0]), std::string(words[1]), std::string(words[2])});
  }
  return refs;
}

std::vector<std::string> changed_refs(std::string_view head_a, std::string_view refs_a, std::string_view stash_a,
                                      std::string_view head_b, std::string_view refs_b, std::string_view stash_b) {
  std::vector<std::string> out;
  // HEAD counts as changed when its trimmed records differ. Any ref present on one side only, or
  // with another hash, is reported by its short name, in the order of full names. The stash is
  // compared as its whole reflog text. If main moved and tag v1 was deleted, the answer is
  // {"main","v1"}.
  if (text::trim(head_a) != text::trim(head_b)) out.emplace_back("HEAD");
  std::map<std::string, std::string> a;
  std::map<std::string, std::string> b;
  for (const auto& r : parse_snapshot_refs(refs_a)) a[r.name] = r.hash;
  for (const auto& r : parse_snapshot_refs(refs_b)) b[r.name] = r.hash;
  std::set<std::string> names;
  for (const auto& [n, h] : a) names.insert(n);
  for (const auto& [n, h] : b) names.insert(n);
  for (const auto& n : names) {
    const auto x = a.find(n);
    const auto y = b.find(n);
    if (x == a.end() || y == b.end() || x->second != y->second) out.push_back(short_ref(n));
  }
  if (stash_a != stash_b) out.emplace_back("stash");
  return out;
}

std::vector<std::string> changed_paths(std::string_view index_diff, std::string_view worktree_diff) {
  // The inputs are NUL-separated diff-tree lists, merged into one sorted set, so a path changed in
  // both the index and the files appears once.
  std::set<std::string> paths;
  for (const auto p : split(index_diff, '\0')) {
    // Index entries sit under their stage's folder ("0/a.txt").
    const auto slash = p.find('/');
    // The stage folder is removed, so "0/a.txt" and "2/a.txt" both count as "a.txt"; a name
    // without a slash is ignored.
    if (slash != std::string_view::npos) paths.emplace(p.substr(slash + 1));
  }
  for (const auto p : split(worktree_diff, '\0'))
    if (!p.empty()) paths.emplace(p);
  return {paths.begin(), paths.end()};
}

// ops must be newest first, as parse_snapshot_ops gives them. Each op at position keep or later is
// pruned, and so is any earlier one whose time is below oldest. With keep 2 and three ops, the
// third goes, plus either of the first two that is too old.
std::vector<std::string> ids_to_prune(const std::vector<SnapshotOp>& ops, std::size_t keep, std::int64_t oldest) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (i >= keep || ops[i].time < oldest) out.push_back(ops[i].id);
  return out;
}

// ---- against a repository ----

namespace {

// A file in the git folder that is removed when the object goes.
class TempPath {
 public:
  explicit TempPath(fs::path p) : path_(std::move(p)) {}
  // Copying is disabled, so only one object removes a given file.
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  ~TempPath() {
    std::error_code ec;
    // Errors are ignored, and a file that was never created causes no failure.
    fs::remove(path_, ec);
  }
  const fs::path& get() const { return path_; }

 private:
  fs::path path_;
};

// The working tree's top folder, where git runs, and the absolute git folder, which holds
// temporary files and the operation files.
struct Where {
  fs::path top;
  fs::path gitdir;
};

struct RunOpts {
  std::optional<std::string> input{};
  const fs::path* index = nullptr;  // GIT_INDEX_FILE
  // Exit codes that count as success.
  std::vector<std::uint32_t> accept = {0};
  // Fixes the author and committer dates, so equal input gives an equal commit hash.
  bool fixed_date = false;
  bool patterns = false;  // pathspecs and paths are patterns (check-ignore refuses literal ones)
};

// Every snapshot git run goes through here. The options become environment variables and runner
// settings, and args follow base_git_command's own arguments.
Result<std::string> git_in(const Where& w, std::vector<std::string> args, const RunOpts& o = {}) {
  Command c = base_git_command(w.top);
  // Snapshots are the app's own commits: they never need (or use) the user's identity.
  c.env.emplace_back("GIT_AUTHOR_NAME", "Ibis Git");
  c.env.emplace_back("GIT_AUTHOR_EMAIL", "ibis-git@localhost");
  c.env.emplace_back("GIT_COMMITTER_NAME", "Ibis Git");
  c.env.emplace_back("GIT_COMMITTER_EMAIL", "ibis-git@localhost");
  if (o.fixed_date) {
    // With dates fixed, the keeper commit's hash depends only on its parents, so snapshots of the
    // same refs share one keeper.
    c.env.emplace_back("GIT_AUTHOR_DATE", "@0 +0000");
    c.env.emplace_back("GIT_COMMITTER_DATE", "@0 +0000");
  }
  // GIT_INDEX_FILE points git at a temporary index, so the user's index is left alone.
  if (o.index) c.env.emplace_back("GIT_INDEX_FILE", o.index->string());
  if (o.patterns) {
    // Any GIT_LITERAL_PATHSPECS already set is removed first, so the variable appears once, set to
    // 0.
    std::erase_if(c.env, [](const auto& kv) { return kv.first == "GIT_LITERAL_PATHSPECS"; });
    c.env.emplace_back("GIT_LITERAL_PATHSPECS", "0");
  }
  c.args.insert(c.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return run_git(c, {.accept = o.accept, .input = o.input});
}

Result<Where> locate(const fs::path& repo) {
  // An empty path is refused before git runs, with the system's "no such file" message.
  if (repo.empty()) return fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
  auto out = run_git(repo, {"rev-parse", "--show-toplevel", "--absolute-git-dir"});
  if (!out) return out.failure();
  const auto lines = split(*out, '\n');
  // Two lines are needed: the working tree first, then the git folder. An empty first line means
  // there is no working tree.
  if (lines.size() < 2 || lines[0].empty()) return fail("Snapshots need a repository with a working tree");
  return Where{fs::path(std::string(lines[0])), fs::path(std::string(lines[1]))};
}

fs::path temp_in(const Where& w, std::string_view what) {
  // The name combines the time in microseconds, the current thread's hash reduced to at most five
  // digits, and what: for example ibis-git-<17 digits>-<n>-index.tmp.
  const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  return w.gitdir / ("ibis-git-" + padded_id(now_micros()) + "-" + std::to_string(thread % 100000) + "-" +
                     std::string(what) + ".tmp");
}

// The first line, trimmed; git answers a single hash with a trailing newline.
std::string first_line(std::string_view out) { return std::string(text::trim(out.substr(0, out.find('\n')))); }

// mktree reads "<mode> <type> <hash>\t<name>" lines and prints the tree's hash; empty input gives
// the empty tree.
Result<std::string> mktree(const Where& w, std::string entries) {
  auto out = git_in(w, {"mktree"}, {.input = std::move(entries)});
  if (!out) return out.failure();
  return first_line(*out);
}

// A tree of `entries` ("<mode> <hash> <stage>\t<path>", NUL-ended) built in a fresh temporary index.
Result<std::string> tree_of_entries(const Where& w, std::string entries, std::string_view what) {
  // The temporary index does not exist at first. With no entries, write-tree reads it as empty and
  // gives the empty tree.
  TempPath index(temp_in(w, what));
  if (!entries.empty()) {
    auto put = git_in(w, {"update-index", "-z", "--index-info"}, {.input = std::move(entries), .index = &index.get()});
    if (!put) return put.failure();
  }
  auto tree = git_in(w, {"write-tree"}, {.index = &index.get()});
  if (!tree) return tree.failure();
  return first_line(*tree);
}

// All files are hashed in one run, and --no-filters stores the bytes exactly as on disk. The
// answer must hold one hash per file, in the same order.
Result<std::vector<std::string>> hash_files(const Where& w, const std::vector<fs::path>& files) {
  if (files.empty()) return std::vector<std::string>{};
  std::vector<std::string> args{"hash-object", "-w", "--no-filters", "--"};
  for (const auto& f : files) args.push_back(f.string());
  auto out = git_in(w, std::move(args));
  if (!out) return out.failure();
  std::vector<std::string> hashes;
  for (const auto line : split(*out, '\n'))
    if (!line.empty()) hashes.emplace_back(line);
  if (hashes.size() != files.size()) return fail("git did not store every file of the snapshot");
  return hashes;
}

Result<void> write_bytes(const fs::path& path, std::string_view bytes) {
  auto writer = platform::FileWriter::create(path);
  if (!writer) return writer.failure();
  if (auto ok = writer->write(bytes); !ok) return ok;
  return writer->finish();
}

// What a snapshot holds, read back.
struct Recorded {
  // Empty until the snapshot commit is made.
  std::string commit;
  // The text of the four record blobs: HEAD, refs, stash and tags.
  std::string head, refs, stash, tags;
  // The hashes of the three trees stored under index, worktree and state.
  std::string index_tree, worktree_tree, state_tree;
};

// The index's entries as a tree, stage N under "N"; the user's index is only read (through a copy).
Result<std::string> index_tree(const Where& w, const fs::path& copy) {
  // write-tree refuses an index with unmerged entries; any other trouble shows in ls-files below.
  auto plain = git_in(w, {"write-tree"}, {.index = &copy});
  // An index without conflicts is wrapped as folder "0", so the tree always holds stage folders:
  // entry a.txt becomes 0/a.txt.
  if (plain) return mktree(w, "040000 tree " + first_line(*plain) + "\t0\n");
  // Unmerged entries: every stage goes in under its own folder.
  auto listed = git_in(w, {"ls-files", "-s", "-z"}, {.index = &copy});
  if (!listed) return listed.failure();
  std::string entries;
  for (const auto rec : split(*listed, '\0')) {
    const auto tab = rec.find('\t');
    if (tab == std::string_view::npos) continue;
    const auto words = split(rec.substr(0, tab), ' ');
    if (words.size() != 3) continue;
    // Each `ls-files -s` line, "<mode> <hash> <stage>\t<path>", is rewritten at stage 0 under its
    // stage's folder. Stage 2 of a.txt becomes "2/a.txt", which an ordinary tree can hold.
    entries += std::string(words[0]) + " " + std::string(words[1]) + " 0\t" + std::string(words[2]) + "/" +
               std::string(rec.substr(tab + 1)) + '\0';
  }
  return tree_of_entries(w, std::move(entries), "stages");
}

Result<std::string> state_tree(const Where& w) {
  std::vector<fs::path> files;
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto name : kStateNames) {
    const auto p = w.gitdir / name;
    std::error_code missing;
    // symlink_status does not follow links. A link is neither a regular file nor a folder here, so
    // it is left out.
    const auto st = fs::symlink_status(p, missing);
    if (fs::is_regular_file(st)) {
      files.push_back(p);
      names.emplace_back(name);
    } else if (fs::is_directory(st)) {
      for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        files.push_back(it->path());
        // Names inside folders are relative to the git folder, with forward slashes (for example
        // rebase-merge/done), so a restore rebuilds the same layout.
        names.push_back(fs::relative(it->path(), w.gitdir, ec).generic_string());
      }
    }
  }
  // A missing name is fine, since that error code is separate; only an error while walking a
  // folder fails.
  if (ec) return fail("Cannot read the git folder: " + ec.message());
  auto hashes = hash_files(w, files);
  if (!hashes) return hashes.failure();
  std::string entries;
  // Each file is stored as mode 100644 at stage 0, so executable bits are not kept.
  for (std::size_t i = 0; i < names.size(); ++i) entries += "100644 " + (*hashes)[i] + " 0\t" + names[i] + '\0';
  return tree_of_entries(w, std::move(entries), "state");
}

struct Captured {
  // The snapshot tree: four record blobs and three trees.
  std::string tree;
  std::string keeper;  // empty when no ref names a commit
  Recorded recorded;   // what the tree holds, as read back (without the commit)
};

// Records the current state as a tree, and the commit that keeps the refs' commits. With
// `same_files`, the index, the files and the operation files are taken from that record instead of
// being read again (for an action that only moves refs).
Result<Captured> capture_tree(const Where& w, const Recorded* same_files = nullptr) {
  // HEAD: a branch (born or not) or a commit.
  auto sym = git_in(w, {"symbolic-ref", "-q", "HEAD"}, {.accept = {0, 1}});
  // -q with exit code 1 accepted: a detached HEAD gives empty output instead of a failure.
  if (!sym) return sym.failure();
  std::string head;
  std::set<std::string> keep;
  if (!first_line(*sym).empty()) {
    // A branch HEAD is recorded as "ref: refs/heads/x\n", even when the branch has no commit yet.
    // A detached HEAD is recorded as its hash, which also joins keep.
    head = "ref: " + first_line(*sym) + "\n";
  } else {
    auto h = git_in(w, {"rev-parse", "--verify", "-q", "HEAD"});
    if (!h) return h.failure();
    head = first_line(*h) + "\n";
    keep.insert(first_line(*h));
  }

  // Each line gives the ref's object and type, and for a tag also the peeled object and its type.
  auto listed = git_in(w, {"for-each-ref", "--format=%(objectname) %(objecttype) %(refname) %(*objectname) %(*objecttype)",
                           "refs/heads", "refs/tags", "refs/stash"});
  if (!listed) return listed.failure();
  std::string refs;
  std::string tag_objects;
  bool has_stash = false;
  for (const auto line : split(*listed, '\n')) {
    const auto words = split(line, ' ');
    if (words.size() < 3) continue;
    // The stash is recorded through its whole reflog below, not as one hash.
    if (words[2] == "refs/stash") {
      has_stash = true;
      continue;
    }
    refs += std::string(words[0]) + " " + std::string(words[1]) + " " + std::string(words[2]) + "\n";
    // Every commit a ref names joins keep, so the snapshot keeps it reachable.
    if (words[1] == "commit") keep.emplace(words[0]);
    if (words[1] == "tag") {
      tag_objects += std::string(words[0]) + "\n";
      // An annotated tag's object is saved in the tags record, and its target joins keep when that
      // target is a commit.
      if (words.size() >= 5 && words[4] == "commit") keep.emplace(words[3]);
    }
  }
  std::string stash;
  if (has_stash) {
    // The reflog lists the newest entry first, as "<hash> <subject>" lines; every stash commit
    // joins keep.
    auto log = git_in(w, {"reflog", "show", "--format=%H %gs", "refs/stash", "--"});
    if (!log) return log.failure();
    for (const auto line : split(*log, '\n')) {
      if (line.empty()) continue;
      stash += std::string(line) + "\n";
      keep.emplace(line.substr(0, line.find(' ')));
    }
  }
  std::string tags;
  if (!tag_objects.empty()) {
    // One cat-file --batch run gives every tag object's header and bytes, stored whole as the tags
    // record.
    auto out = git_in(w, {"cat-file", "--batch"}, {.input = tag_objects});
    if (!out) return out.failure();
    tags = std::move(*out);
  }

  std::string index_hash;
  std::string files_hash;
  std::string state_hash;
  // With same_files, the earlier trees are reused and only the refs are read again.
  if (same_files) {
    index_hash = same_files->index_tree;
    files_hash = same_files->worktree_tree;
    state_hash = same_files->state_tree;
  } else {
    // The index and the files, through a copy of the index (its stat data spares hashing unchanged files).
    TempPath copy(temp_in(w, "index"));
    std::error_code ec;
    // Without an index file no copy is made, and the temporary index starts empty.
    if (fs::exists(w.gitdir / "index", ec)) {
      fs::copy_file(w.gitdir / "index", copy.get(), fs::copy_options::overwrite_existing, ec);
      // The copy keeps the index's own time: git trusts an entry's stat data only when the file is
      // older than the index, so a later time would hide an edit made in the index's last second.
      if (!ec) fs::last_write_time(copy.get(), fs::last_write_time(w.gitdir / "index", ec), ec);
      if (ec) return fail("Cannot copy the index: " + ec.message());
    }
    auto index = index_tree(w, copy.get());
    if (!index) return index.failure();
    // add -A on the copy stages every file that is not ignored, so the worktree tree leaves
    // ignored files out.
    if (auto added = git_in(w, {"add", "-A"}, {.index = &copy.get()}); !added) return added.failure();
    auto files = git_in(w, {"write-tree"}, {.index = &copy.get()});
    if (!files) return files.failure();
    auto state = state_tree(w);
    if (!state) return state.failure();
    index_hash = *index;
    files_hash = first_line(*files);
    state_hash = *state;
  }

  // The four records as blobs, in one run.
  std::vector<std::unique_ptr<TempPath>> records;
  std::vector<fs::path> record_paths;
  // Each record goes to its own temporary file, so all four can be hashed in one run; the files go
  // away with records.
  for (const auto& [name, bytes] : {std::pair<std::string_view, const std::string&>{"HEAD", head},
                                    {"refs", refs}, {"stash", stash}, {"tags", tags}}) {
    records.push_back(std::make_unique<TempPath>(temp_in(w, name)));
    if (auto ok = write_bytes(records.back()->get(), bytes); !ok) return ok.failure();
    record_paths.push_back(records.back()->get());
  }
  auto blobs = hash_files(w, record_paths);
  if (!blobs) return blobs.failure();
  // The hashes come in the order the records were written, so [0] to [3] are HEAD, refs, stash and
  // tags.
  std::string top = "100644 blob " + (*blobs)[0] + "\tHEAD\n" + "100644 blob " + (*blobs)[1] + "\trefs\n" +
                    "100644 blob " + (*blobs)[2] + "\tstash\n" + "100644 blob " + (*blobs)[3] + "\ttags\n" +
                    "040000 tree " + index_hash + "\tindex\n" + "040000 tree " + files_hash + "\tworktree\n" +
                    "040000 tree " + state_hash + "\tstate\n";
  auto tree = mktree(w, std::move(top));
  if (!tree) return tree.failure();

  // keeper stays empty when nothing names a commit, for example an unborn branch with no tags and
  // no stash.
  Captured captured{*tree, {}, {}};
  captured.recorded = {{}, std::move(head), std::move(refs), std::move(stash), std::move(tags),
                       std::move(index_hash), std::move(files_hash), std::move(state_hash)};
  if (!keep.empty()) {
    // The refs' commits hang off one commit of fixed dates, shared by every snapshot of the same refs.
    auto empty = mktree(w, "");
    if (!empty) return empty.failure();
    // The keeper has the empty tree and one -p for each kept commit. keep is a set, so the parents
    // are sorted and unique, and --no-gpg-sign keeps the user's signing setting out.
    std::vector<std::string> keeper{"commit-tree", "--no-gpg-sign", *empty, "-m", "refs"};
    for (const auto& k : keep) {
      keeper.emplace_back("-p");
      keeper.push_back(k);
    }
    auto kept = git_in(w, std::move(keeper), {.fixed_date = true});
    if (!kept) return kept.failure();
    captured.keeper = first_line(*kept);
  }
  return captured;
}

// The snapshot commit's only parent is the keeper, through which the kept commits stay reachable.
// -F - reads the message from the input.
Result<std::string> commit_of(const Where& w, const Captured& captured, const std::string& message) {
  std::vector<std::string> args{"commit-tree", "--no-gpg-sign", captured.tree};
  if (!captured.keeper.empty()) args.insert(args.end(), {"-p", captured.keeper});
  args.insert(args.end(), {"-F", "-"});
  auto commit = git_in(w, std::move(args), {.input = message});
  if (!commit) return commit.failure();
  return first_line(*commit);
}

// The snapshot commit, and what it holds (so nobody reads it back).
Result<Recorded> capture(const Where& w, const std::string& message) {
  // Used for before records. end_in calls capture_tree directly, so it can build its message from
  // the differences before committing.
  auto captured = capture_tree(w);
  if (!captured) return captured.failure();
  auto commit = commit_of(w, *captured, message);
  if (!commit) return commit.failure();
  captured->recorded.commit = *commit;
  return std::move(captured->recorded);
}

// One git run: the commit, its three trees and its four records.
Result<Recorded> read_recorded(const Where& w, const std::string& rev) {
  // Asks for the commit, then rev:index, rev:worktree and rev:state, then the four records: eight
  // objects in this order.
  std::string ask = rev + "^{commit}\n";
  for (const char* part : {"index", "worktree", "state", "HEAD", "refs", "stash", "tags"}) ask += rev + ":" + part + "\n";
  auto out = git_in(w, {"cat-file", "--batch"}, {.input = std::move(ask)});
  if (!out) return out.failure();
  auto objects = parse_batch(*out);
  // A first object that is missing or not a commit means there is no such ref.
  if (objects.empty() || objects[0].type != "commit") return fail("There is no such snapshot: " + rev);
  // Any other shape than three trees followed by four blobs counts as a damaged snapshot.
  if (objects.size() != 8 || objects[1].type != "tree" || objects[2].type != "tree" || objects[3].type != "tree")
    return fail("The snapshot " + rev + " is damaged");
  for (std::size_t i = 4; i < 8; ++i)
    if (objects[i].type != "blob") return fail("The snapshot " + rev + " is damaged");
  Recorded r;
  r.commit = std::move(objects[0].hash);
  r.index_tree = std::move(objects[1].hash);
  r.worktree_tree = std::move(objects[2].hash);
  r.state_tree = std::move(objects[3].hash);
  r.head = std::move(objects[4].bytes);
  r.refs = std::move(objects[5].bytes);
  r.stash = std::move(objects[6].bytes);
  r.tags = std::move(objects[7].bytes);
  return r;
}

Result<std::string> diff_names(const Where& w, const std::string& a, const std::string& b) {
  // Equal trees need no git run. Otherwise names come NUL-separated without rename detection, so a
  // move shows as two paths.
  if (a == b) return std::string();
  return git_in(w, {"diff-tree", "-r", "-z", "--no-renames", "--name-only", a, b});
}

// What differs between two recorded states: refs first, then paths.
Result<std::vector<std::string>> differences(const Where& w, const Recorded& a, const Recorded& b,
                                             std::size_t* ref_count = nullptr) {
  auto out = changed_refs(a.head, a.refs, a.stash, b.head, b.refs, b.stash);
  // ref_count marks where the ref names end in the answer; paths follow them.
  if (ref_count) *ref_count = out.size();
  auto index = diff_names(w, a.index_tree, b.index_tree);
  if (!index) return index.failure();
  auto files = diff_names(w, a.worktree_tree, b.worktree_tree);
  if (!files) return files.failure();
  for (auto& p : changed_paths(*index, *files)) out.push_back(std::move(p));
  // Operation files count as one entry, however many of them differ.
  if (a.state_tree != b.state_tree) out.emplace_back(".git (operation in progress)");
  return out;
}

std::string ref_name(const std::string& id, std::string_view which) {
  // Id 00000000000000042 with "before" gives kSnapshotRefs + "00000000000000042/before".
  return std::string(kSnapshotRefs) + id + "/" + std::string(which);
}

struct Begun {
  std::string id;
  Recorded before;
};

Result<Begun> begin_in(const Where& w, std::string_view kind, std::string_view label, std::string_view of) {
  auto before = capture(w, snapshot_message(kind, label, of));
  if (!before) return before.failure();
  // "create" refuses a ref that exists: two tabs starting in the same microsecond take the next one.
  for (std::int64_t micros = now_micros(), tries = 0; tries < 50; ++micros, ++tries) {
    // Consecutive microsecond ids are tried, up to fifty, until a create succeeds.
    std::string id = padded_id(micros);
    auto made =
        git_in(w, {"update-ref", "--stdin"}, {.input = "create " + ref_name(id, "before") + " " + before->commit + "\n"});
    if (made) return Begun{std::move(id), std::move(*before)};
  }
  return fail("Cannot store the snapshot under " + std::string(kSnapshotRefs));
}

Result<void> end_in(const Where& w, const std::string& id, bool refs_only = false) {
  // The before record is read back from its ref, because end_in runs in a later call than
  // begin_in.
  auto before = read_recorded(w, ref_name(id, "before"));
  if (!before) return before.failure();
  // The change summary goes in the after record's message, so its tree is made first.
  auto captured = capture_tree(w, refs_only ? &*before : nullptr);
  if (!captured) return captured.failure();
  std::size_t ref_count = 0;
  auto changed = differences(w, *before, captured->recorded, &ref_count);
  if (!changed) return changed.failure();
  std::string refs;
  for (std::size_t i = 0; i < ref_count; ++i) refs += (i ? " " : "") + (*changed)[i];
  // The file count is everything after the ref names, including the operation-files entry. Changes
  // {"main","a.txt",".git (operation in progress)"} with ref_count 1 give "Ibis-Files: 2" and
  // "Ibis-Refs: main".
  const std::string message = "after\n\nIbis-Files: " + std::to_string(changed->size() - ref_count) +
                              "\nIbis-Refs: " + refs + "\n";
  auto commit = commit_of(w, *captured, message);
  if (!commit) return commit.failure();
  auto made = git_in(w, {"update-ref", "--stdin"},
                     {.input = "update " + ref_name(id, "after") + " " + *commit + "\n"});
  if (!made) return made.failure();
  return {};
}

// ---- restoring ----

Result<void> restore_state_files(const Where& w, const Recorded& target) {
  std::error_code ec;
  for (const auto name : kStateNames) {
    // Every operation file and folder is removed first, so an operation the target lacked is gone
    // afterwards; a missing one is no error.
    fs::remove_all(w.gitdir / name, ec);
    if (ec) return fail("Cannot remove " + (w.gitdir / name).string() + ": " + ec.message());
  }
  auto listed = git_in(w, {"ls-tree", "-r", "-z", target.state_tree});
  if (!listed) return listed.failure();
  std::vector<std::string> names;
  std::string wanted;
  for (const auto rec : split(*listed, '\0')) {
    const auto tab = rec.find('\t');
    if (tab == std::string_view::npos) continue;
    const auto words = split(rec.substr(0, tab), ' ');
    if (words.size() != 3) continue;
    names.emplace_back(rec.substr(tab + 1));
    // ls-tree -r prints "<mode> <type> <hash>\t<name>". The hash is asked for in the same order as
    // names.
    wanted += std::string(words[2]) + "\n";
  }
  if (names.empty()) return {};
  auto out = git_in(w, {"cat-file", "--batch"}, {.input = wanted});
  if (!out) return out.failure();
  const auto objects = parse_batch(*out);
  // One object per name, or the record counts as damaged.
  if (objects.size() != names.size()) return fail("The snapshot's operation files are damaged");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto path = w.gitdir / names[i];
    // Parent folders such as rebase-merge are created again before their files are written.
    fs::create_directories(path.parent_path(), ec);
    if (auto ok = write_bytes(path, objects[i].bytes); !ok) return ok;
  }
  return {};
}

// Updates only refs whose hash differs and deletes refs the target lacks. HEAD is set again when
// it differs or any ref moved, and the stash is rebuilt when its reflog differs. why becomes the
// reflog message.
Result<void> restore_refs(const Where& w, const Recorded& target, const Recorded& current, std::string_view why) {
  const auto want = parse_snapshot_refs(target.refs);
  const auto have = parse_snapshot_refs(current.refs);
  std::map<std::string, std::string> had;
  for (const auto& r : have) had[r.name] = r.hash;
  std::set<std::string> wanted_names;
  std::string tx;
  std::string tags_needed;
  for (const auto& r : want) {
    wanted_names.insert(r.name);
    const auto it = had.find(r.name);
    if (it != had.end() && it->second == r.hash) continue;
    // A tag ref may point at a tag object gc has removed, so those hashes are collected for
    // rebuilding.
    if (r.type == "tag") tags_needed += r.hash + "\n";
    tx += "update " + r.name + " " + r.hash + "\n";
  }
  std::string deletes;
  for (const auto& r : have)
    if (!wanted_names.contains(r.name)) deletes += "delete " + r.name + "\n";
  // A deleted tag's object may be gone after a gc: it comes back from the bytes kept.
  if (!tags_needed.empty()) {
    const auto kept = parse_batch(target.tags);
    for (const auto& hash : split(tags_needed, '\n')) {
      for (const auto& o : kept) {
        if (hash.empty() || o.hash != hash) continue;
        // The saved bytes are hashed back into a tag object; equal bytes give the hash the ref
        // expects.
        auto put = git_in(w, {"hash-object", "-t", "tag", "-w", "--stdin"}, {.input = o.bytes});
        if (!put) return put.failure();
      }
    }
  }
  // Deletions first, in their own transaction, so a branch "a" can give way to "a/b".
  const std::string message = "ibis-git: " + std::string(why);
  if (!deletes.empty()) {
    auto done = git_in(w, {"update-ref", "-m", message, "--stdin"}, {.input = deletes});
    if (!done) return done.failure();
  }
  if (!tx.empty()) {
    auto done = git_in(w, {"update-ref", "-m", message, "--stdin"}, {.input = tx});
    if (!done) return done.failure();
  }
  // HEAD is also set again whenever refs were deleted or updated, not only when its own record
  // differs.
  if (text::trim(target.head) != text::trim(current.head) || !deletes.empty() || !tx.empty()) {
    const std::string head(text::trim(target.head));
    // A branch HEAD is restored as a symbolic ref. A detached one is set with --no-deref, so no
    // branch behind HEAD moves. An empty record leaves HEAD as it is.
    if (head.starts_with("ref: ")) {
      auto done = git_in(w, {"symbolic-ref", "-m", message, "HEAD", head.substr(5)});
      if (!done) return done.failure();
    } else if (!head.empty()) {
      auto done = git_in(w, {"update-ref", "--no-deref", "-m", message, "HEAD", head});
      if (!done) return done.failure();
    }
  }
  if (target.stash != current.stash) {
    if (!current.stash.empty()) {
      // Deleting refs/stash drops its whole reflog before the entries are stored again.
      auto dropped = git_in(w, {"update-ref", "-d", "refs/stash"});
      if (!dropped) return dropped.failure();
    }
    auto entries = split(target.stash, '\n');
    // The record lists the newest entry first. Storing the oldest first puts the newest back on
    // top, so stash@{0} is the same entry again.
    std::reverse(entries.begin(), entries.end());
    for (const auto e : entries) {
      if (e.empty()) continue;
      const auto space = e.find(' ');
      const std::string hash(e.substr(0, space));
      const std::string msg(space == std::string_view::npos ? std::string_view() : e.substr(space + 1));
      auto stored = git_in(w, {"stash", "store", "-q", "-m", msg, hash});
      if (!stored) return stored.failure();
    }
  }
  return {};
}

Result<void> restore_index(const Where& w, const Recorded& target) {
  std::error_code ec;
  // Checked once; the index is later replaced by rename, without taking the lock.
  if (fs::exists(w.gitdir / "index.lock", ec))
    return fail("The index is locked by another git process (" + (w.gitdir / "index.lock").string() + ")");
  auto listed = git_in(w, {"ls-tree", "-r", "-z", "--full-tree", target.index_tree});
  if (!listed) return listed.failure();
  std::string entries;
  for (const auto rec : split(*listed, '\0')) {
    const auto tab = rec.find('\t');
    if (tab == std::string_view::npos) continue;
    const auto words = split(rec.substr(0, tab), ' ');
    const auto path = rec.substr(tab + 1);
    const auto slash = path.find('/');
    if (words.size() != 3 || slash == std::string_view::npos) continue;
    // Each "N/path" entry of the recorded tree becomes stage N of path, which undoes index_tree:
    // "2/a.txt" gives "<mode> <hash> 2\ta.txt".
    entries += std::string(words[0]) + " " + std::string(words[2]) + " " + std::string(path.substr(0, slash)) +
               "\t" + std::string(path.substr(slash + 1)) + '\0';
  }
  const auto fresh = temp_in(w, "restored-index");
  TempPath cleanup(fresh);
  if (!entries.empty()) {
    auto put = git_in(w, {"update-index", "-z", "--index-info"}, {.input = std::move(entries), .index = &fresh});
    if (!put) return put.failure();
  }
  // The rebuilt index is renamed over the user's. With no entries no file exists, so the user's
  // index is removed and git reads it as empty.
  if (fs::exists(fresh, ec)) {
    fs::rename(fresh, w.gitdir / "index", ec);
  } else {
    fs::remove(w.gitdir / "index", ec);
  }
  if (ec) return fail("Cannot write the index: " + ec.message());
  return {};
}

Result<void> restore_files(const Where& w, const Recorded& target, const Recorded& current) {
  // Only paths that differ between the current and the target file trees are touched.
  if (target.worktree_tree == current.worktree_tree) return {};
  auto diff = git_in(w, {"diff-tree", "-r", "-z", "--no-renames", "--name-status", current.worktree_tree,
                         target.worktree_tree});
  if (!diff) return diff.failure();
  const auto fields = split(*diff, '\0');
  std::vector<std::string> gone;
  std::string wanted;
  // --name-status -z gives pairs of status and path. D means the target lacks the path; any other
  // status writes the path from the target.
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    const auto status = fields[i];
    const std::string path(fields[i + 1]);
    if (status == "D")
      gone.push_back(path);
    else
      wanted += path + '\0';
  }
  if (!wanted.empty()) {
    TempPath index(temp_in(w, "files"));
    // The target tree goes into a temporary index, from which checkout-index writes just the
    // wanted paths; the user's index is not used here.
    auto read = git_in(w, {"read-tree", target.worktree_tree}, {.index = &index.get()});
    if (!read) return read.failure();
    // -f also clears a file standing where the target has a folder.
    auto written = git_in(w, {"checkout-index", "-f", "-z", "--stdin"}, {.input = wanted, .index = &index.get()});
    if (!written) return written.failure();
  }
  if (gone.empty()) return {};
  // A path the target lacks may have been there, ignored (the files record leaves ignored files
  // out): with the target's ignore rules in place now, such a path stays.
  std::string asked;
  for (const auto& p : gone) asked += p + '\0';
  // --no-index judges the paths by the ignore rules now on disk, without consulting the index.
  // Exit code 1 means none of them is ignored.
  auto ignored_out = git_in(w, {"check-ignore", "--no-index", "-z", "--stdin"},
                            {.input = asked, .accept = {0, 1}, .patterns = true});
  if (!ignored_out) return ignored_out.failure();
  std::set<std::string> ignored;
  for (const auto p : split(*ignored_out, '\0'))
    if (!p.empty()) ignored.emplace(p);
  std::error_code ec;
  for (const auto& p : gone) {
    if (ignored.contains(p)) continue;
    const auto full = w.top / fs::path(p);
    fs::remove(full, ec);
    if (ec) return fail("Cannot remove " + full.string() + ": " + ec.message());
    // Folders the removal leaves empty go too.
    for (auto dir = full.parent_path(); dir != w.top && dir.native().size() > w.top.native().size();
         dir = dir.parent_path()) {
      if (!fs::is_empty(dir, ec) || ec) break;
      fs::remove(dir, ec);
    }
    // Errors from the folder climb are dropped; only a failed file removal fails the restore.
    ec.clear();
  }
  return {};
}

}  // namespace

Result<std::string> snapshot_begin(const fs::path& repo, std::string_view kind, std::string_view label,
                                   std::string_view of) {
  auto w = locate(repo);
  if (!w) return w.failure();
  auto begun = begin_in(*w, kind, label, of);
  // The prefix tells callers that the action never started.
  if (!begun) return fail("Could not save the state for undo, so nothing was changed: " + begun.error());
  return std::move(begun->id);
}

Result<void> snapshot_end(const fs::path& repo, const std::string& id, bool refs_only) {
  auto w = locate(repo);
  if (!w) return w.failure();
  // Fails when the id has no before ref.
  return end_in(*w, id, refs_only);
}

Result<std::size_t> snapshot_prune(const fs::path& repo, std::size_t keep, std::int64_t oldest) {
  auto ops = snapshot_ops(repo);
  if (!ops) return ops.failure();
  const auto ids = ids_to_prune(*ops, keep, oldest);
  // When nothing is due, 0 is answered without locating the repository.
  if (ids.empty()) return std::size_t{0};
  // Ids are checked against what was listed, so an operation begun meanwhile is never dropped;
  // "delete" of an after that never came is refused, so only those that exist are named.
  std::set<std::string> ended;
  for (const auto& op : *ops)
    if (op.ended) ended.insert(op.id);
  std::string deletes;
  for (const auto& id : ids) {
    deletes += "delete " + ref_name(id, "before") + "\n";
    if (ended.contains(id)) deletes += "delete " + ref_name(id, "after") + "\n";
  }
  auto w = locate(repo);
  if (!w) return w.failure();
  // All deletions go in one update-ref run.
  auto done = git_in(*w, {"update-ref", "--stdin"}, {.input = std::move(deletes)});
  if (!done) return done.failure();
  return ids.size();
}

Result<std::size_t> snapshot_prune(const fs::path& repo) {
  const std::int64_t now = now_micros() / 1000000;
  // Times are Unix seconds, as op.time is, so each day is 86,400 seconds back from now.
  return snapshot_prune(repo, kSnapshotKeep, now - kSnapshotDays * 24 * 3600);
}

Result<std::vector<SnapshotOp>> snapshot_ops(const fs::path& repo) {
  // Each record is the refname, the committer date in Unix seconds and the full message,
  // NUL-separated and ended by \x1e: the form parse_snapshot_ops reads.
  auto out = run_git(repo, {"for-each-ref", "--format=%(refname)%00%(committerdate:unix)%00%(contents)%1e",
                            std::string(kSnapshotRefs)});
  if (!out) return out.failure();
  return parse_snapshot_ops(*out);
}

Result<std::string> snapshot_list(const fs::path& repo) {
  // The operations come newest first, and the array keeps that order.
  auto ops = snapshot_ops(repo);
  if (!ops) return ops.failure();
  JsonWriter j;
  j.begin_array();
  for (const auto& op : *ops) {
    j.begin_object();
    j.key("id").string(op.id);
    j.key("kind").string(op.kind);
    j.key("label").string(op.label);
    j.key("of").string(op.of);
    j.key("time").number(op.time);
    j.key("ended").boolean(op.ended);
    j.key("files").number(op.files);
    j.key("refs").string_array(op.refs);
    j.end_object();
  }
  j.end_array();
  return j.take();
}

Result<RestoreOutcome> snapshot_restore(const fs::path& repo, const std::string& target, std::string_view kind,
                                        std::string_view label, std::string_view of, bool force) {
  auto w = locate(repo);
  if (!w) return w.failure();
  // The target must be all digits, so no other ref path can be built from it.
  if (target.empty() || target.find_first_not_of("0123456789") != std::string::npos)
    return fail("There is no such snapshot: " + target);
  auto wanted = read_recorded(*w, ref_name(target, "before"));
  if (!wanted) return wanted.failure();
  auto ops = snapshot_ops(repo);
  if (!ops) return ops.failure();
  // The state the app last left the repository in.
  std::optional<std::string> expected;
  // The ops are newest first, so the first ended one is the latest action the app finished.
  for (const auto& op : *ops) {
    if (op.ended) {
      expected = op.id;
      break;
    }
  }
  // The restore is an operation of its own, begun before anything is written, so it can be undone
  // too.
  auto begun = begin_in(*w, kind, label, of);
  if (!begun) return fail("Could not save the state for undo, so nothing was changed: " + begun.error());
  const std::string* id = &begun->id;
  const Recorded* current = &begun->before;
  RestoreOutcome outcome;
  // Unless forced, the current state is compared with that action's after record; any difference
  // is answered in overwritten, and nothing is restored.
  if (!force && expected) {
    auto last = read_recorded(*w, ref_name(*expected, "after"));
    if (!last) return last.failure();
    auto changed = differences(*w, *last, *current);
    if (!changed) return changed.failure();
    if (!changed->empty()) {
      // Nothing happened: the new operation's record goes again.
      (void)git_in(*w, {"update-ref", "-d", ref_name(*id, "before")});
      outcome.overwritten = std::move(*changed);
      return outcome;
    }
  }
  const std::string why = std::string(kind) + " " + one_line(label);
  // Order: operation files, refs, index, then files. restore_refs and restore_files compare
  // against current, the state captured just before.
  if (auto ok = restore_state_files(*w, *wanted); !ok) return ok.failure();
  if (auto ok = restore_refs(*w, *wanted, *current, why); !ok) return ok.failure();
  if (auto ok = restore_index(*w, *wanted); !ok) return ok.failure();
  if (auto ok = restore_files(*w, *wanted, *current); !ok) return ok.failure();
  // end_in records the restored state as this operation's after record.
  if (auto ok = end_in(*w, *id); !ok) return ok.failure();
  outcome.restored = true;
  outcome.id = *id;
  return outcome;
}

std::string restore_outcome_json(const RestoreOutcome& outcome) {
  JsonWriter j;
  j.begin_object();
  j.key("restored").boolean(outcome.restored);
  j.key("id").string(outcome.id);
  j.key("overwritten").begin_array();
  for (const auto& p : outcome.overwritten) j.path(p);
  j.end_array();
  j.end_object();
  return j.take();
}

Result<std::string> recover_list(const fs::path& repo) {
  auto w = locate(repo);
  if (!w) return w.failure();
  // Reads at most 300 of HEAD's reflog entries, newest first. Each record is hash, selector,
  // reflog subject and commit subject, ended by \x1e.
  auto reflog = git_in(*w, {"reflog", "show", "--date=unix", "-n", "300", "--format=%H%x00%gd%x00%gs%x00%s%x1e", "HEAD",
                            "--"},
                       {.accept = {0, 128}});
  struct Entry {
    std::string hash, message, subject;
    std::int64_t time = 0;
  };
  std::vector<Entry> entries;
  if (reflog) {
    for (auto rec : split(*reflog, '\x1e')) {
      while (!rec.empty() && rec.front() == '\n') rec.remove_prefix(1);
      const auto f = split(rec, '\0');
      if (f.size() < 4) continue;
      Entry e{std::string(f[0]), std::string(f[2]), std::string(f[3])};
      const auto open = f[1].find('{');
      // With --date=unix, the selector reads like HEAD@{1234}; the digits after the brace are the
      // time, so this example gives 1234.
      for (std::size_t i = open == std::string_view::npos ? f[1].size() : open + 1; i < f[1].size(); ++i) {
        if (f[1][i] < '0' || f[1][i] > '9') break;
        e.time = e.time * 10 + (f[1][i] - '0');
      }
      entries.push_back(std::move(e));
    }
  }
  auto heads = git_in(*w, {"for-each-ref", "--format=%(refname)", "refs/heads"});
  if (!heads) return heads.failure();
  std::set<std::string> existing;
  for (const auto h : split(*heads, '\n'))
    if (!h.empty()) existing.emplace(h.substr(std::string_view("refs/heads/").size()));

  struct Lost {
    std::string name, hash, source;
    std::int64_t time = 0;
  };
  std::vector<Lost> lost;
  // seen starts with every existing branch, so none of them is listed as lost, and each lost name
  // is listed once.
  std::set<std::string> seen = existing;
  auto ops = snapshot_ops(repo);
  if (ops && !ops->empty()) {
    std::string ask;
    // One cat-file run asks for each operation's refs record, newest first, so a name is credited
    // to its latest snapshot.
    for (const auto& op : *ops) ask += ref_name(op.id, "before") + ":refs\n";
    auto out = git_in(*w, {"cat-file", "--batch"}, {.input = ask});
    if (out) {
      const auto objects = parse_batch(*out);
      // Objects pair with ops by position; a missing record has empty bytes and adds no branch.
      for (std::size_t i = 0; i < objects.size() && i < ops->size(); ++i) {
        for (const auto& r : parse_snapshot_refs(objects[i].bytes)) {
          if (!r.name.starts_with("refs/heads/")) continue;
          const auto name = short_ref(r.name);
          if (seen.contains(name)) continue;
          seen.insert(name);
          lost.push_back({name, r.hash, "app", (*ops)[i].time});
        }
      }
    }
  }
  // "checkout: moving from X to Y": X's tip is where HEAD was before that entry.
  constexpr std::string_view kMoving = "checkout: moving from ";
  // Entries are newest first, so entries[i + 1] is where HEAD stood before checkout i: the tip of
  // the branch it left.
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    const auto& m = entries[i].message;
    if (!m.starts_with(kMoving)) continue;
    const auto rest = std::string_view(m).substr(kMoving.size());
    const auto to = rest.find(" to ");
    if (to == std::string_view::npos) continue;
    const std::string name(rest.substr(0, to));
    // Names of 40 characters or more are skipped, which leaves out a detached HEAD given as a full
    // hash.
    if (name.size() >= 40 || seen.contains(name)) continue;
    seen.insert(name);
    lost.push_back({name, entries[i + 1].hash, "git", entries[i].time});
  }

  JsonWriter j;
  j.begin_object();
  j.key("reflog").begin_array();
  for (const auto& e : entries) {
    j.begin_object();
    j.key("hash").string(e.hash);
    j.key("message").string(e.message);
    j.key("subject").string(e.subject);
    j.key("time").number(e.time);
    j.end_object();
  }
  j.end_array();
  j.key("branches").begin_array();
  for (const auto& l : lost) {
    j.begin_object();
    j.key("name").path(l.name);
    j.key("hash").string(l.hash);
    j.key("source").string(l.source);
    j.key("time").number(l.time);
    j.end_object();
  }
  j.end_array();
  j.end_object();
  return j.take();
}

}  // namespace ibis::git
