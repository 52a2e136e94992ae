/*
 * Runs the snapshot functions against real repositories built by the test fixture, and checks the
 * pure parsers on hand-written git output. fingerprint reads everything an undo must bring back
 * into one map, base builds the shared starting repository, and each SafetyCase pairs an optional
 * setup with the action under test. undo_and_redo keeps the order the code needs: setup,
 * fingerprint, snapshot_begin, the action, snapshot_end, then an undo restore and a redo restore,
 * comparing fingerprints after each. The other tests cover the refs-only end, pruning, surviving
 * gc, staying out of log and push, the failure message and the lost-work list.
 */
#include "git/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "git/conflict_stages.h"
#include "git/ignore.h"
#include "git/log.h"
#include "git/rebase_edit.h"
#include "testing/git_fixture.h"
#include "testing/recording_channel.h"

#ifndef IBIS_TODO_EDITOR
#error "IBIS_TODO_EDITOR must be set by the build"
#endif

namespace ibis::git {
namespace {

namespace fs = std::filesystem;
using testing::Repo;
using testing::TempDir;

// Everything an undo must bring back: refs, HEAD, the stash list, the index with its stages, every
// file's type, mode and bytes (ignored files too), and the files of an operation in progress.
std::map<std::string, std::string> fingerprint(const Repo& r) {
  // Keys carry a category prefix ("ref ", "file ", "state "), so a failed map comparison shows
  // which part differs, and the ordered map makes the comparison independent of walk order.
  std::map<std::string, std::string> f;
  // The lambda splits the for-each-ref output into lines; when no newline follows, lf is npos,
  // substr takes the rest, and at jumps to the end so the loop stops.
  for (const auto& line : [&] {
         std::vector<std::string> out;
         std::string text = r.git({"for-each-ref", "--format=%(refname) %(objectname)"});
         for (std::size_t at = 0; at < text.size();) {
           const auto lf = text.find('\n', at);
           out.push_back(text.substr(at, lf - at));
           at = lf == std::string::npos ? text.size() : lf + 1;
         }
         return out;
       }()) {
    // Refs under refs/ibis-git/ are left out because taking a snapshot adds them, so before and
    // after would always differ; the key is the ref name alone and the value keeps its hash.
    if (line.rfind("refs/ibis-git/", 0) != 0) f["ref " + line.substr(0, line.find(' '))] = line;
  }
  std::string head;
  // symbolic-ref -q exits nonzero on a detached HEAD, and the commit hash is recorded then, so
  // both an attached and a detached HEAD are compared.
  if (testing::git_status(r.path(), {"symbolic-ref", "-q", "HEAD"}, &head) != 0) head = r.git({"rev-parse", "HEAD"});
  f["HEAD"] = head;
  // refs/stash exists only while the stash list is non-empty; its entries come from its reflog as
  // "hash subject" lines, so an empty stash list adds no key at all.
  if (testing::git_status(r.path(), {"rev-parse", "-q", "--verify", "refs/stash"}) == 0)
    f["stash"] = r.git({"reflog", "show", "--format=%H %gs", "refs/stash"});
  // ls-files -s prints mode, object, stage and path, so the conflict stages 1 to 3 are part of the
  // comparison.
  f["index"] = r.git({"ls-files", "-s"});
  for (auto it = fs::recursive_directory_iterator(r.path()); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = fs::relative(it->path(), r.path()).generic_string();
    // Only the top-level .git folder is pruned from the walk; ignored files such as x.log are
    // still read, because the walk looks at the disk rather than asking git.
    if (rel == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    // symlink_status does not follow links, so a link is recorded by its target text, not by the
    // file it points to; folders add no entry, so an empty folder is not compared.
    const auto st = it->symlink_status();
    if (fs::is_symlink(st)) {
      f["file " + rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(st)) {
      // Only the owner execute bit is compared, through the "exec " or "file " prefix on the
      // content.
      const bool exec = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
      f["file " + rel] = std::string(exec ? "exec " : "file ") + testing::read_file(it->path());
    }
  }
  for (const char* name : {"MERGE_HEAD", "MERGE_MSG", "CHERRY_PICK_HEAD", "REVERT_HEAD", "rebase-merge/done",
                           "rebase-merge/git-rebase-todo", "rebase-merge/head-name"}) {
    const auto p = r.path() / ".git" / name;
    if (fs::exists(p)) f[std::string("state ") + name] = testing::read_file(p);
  }
  return f;
}

// The base every case starts from: history on main, two branches, tags, a stash, an executable,
// a symlink, a folder, an ignored file and an untracked one.
void base(const Repo& r, bool dirty) {
  // The first commit already holds .gitignore with *.log, so x.log written later stays ignored in
  // every case.
  r.commit("first", {{"a.txt", "a1\n"}, {"b.txt", "b1\n"}, {"run.sh", "#!/bin/sh\necho 1\n"},
                     {"dir/c.txt", "c1\n"}, {".gitignore", "*.log\n"}});
  // The execute bit and the symlink are amended into the first commit, so v1, feature and side,
  // all made after the amend, point at a commit that has them.
  fs::permissions(r.path() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink("a.txt", r.path() / "link");
  r.git({"add", "-A"});
  r.git({"commit", "-q", "--amend", "-m", "first"});
  r.git({"tag", "v1"});
  r.git({"branch", "feature"});
  r.git({"branch", "side"});
  // main moves on to "second" and v2 is an annotated tag, so a snapshot must keep a tag object and
  // not only a commit.
  r.commit("second", {{"a.txt", "a2\n"}, {"b.txt", "b2\n"}});
  r.git({"tag", "-a", "v2", "-m", "two"});
  r.git({"switch", "-q", "feature"});
  r.commit("feature", {{"a.txt", "a-feature\n"}, {"f.txt", "f\n"}});
  r.git({"switch", "-q", "side"});
  r.commit("side", {{"s.txt", "s\n"}});
  r.git({"switch", "-q", "main"});
  // The stash push leaves one entry, "saved", and puts b.txt back to its committed text.
  r.write("b.txt", "b-stashed\n");
  r.git({"stash", "push", "-q", "-m", "saved"});
  // One untracked and one ignored file are present in every case, dirty or not.
  r.write("u.txt", "untracked\n");
  r.write("x.log", "ignored\n");
  // A dirty tree gives dir/c.txt different index and file contents, an unstaged run.sh change and
  // an untracked file in a folder git has not seen before.
  if (dirty) {
    r.write("dir/c.txt", "c-staged\n");
    r.git({"add", "dir/c.txt"});
    r.write("dir/c.txt", "c-staged-then-edited\n");
    r.write("run.sh", "#!/bin/sh\necho 2\n");
    r.write("new/n.txt", "new\n");
  }
}

using Step = std::function<void(const Repo&)>;

// Strips trailing LF and CR so a rev-parse answer can be passed on as an argument.
std::string text_of(std::string out) {
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The arguments are captured by value, so the step can run long after the vector it was built from
// is gone.
Step run(std::vector<std::string> args) {
  return [args](const Repo& r) { r.git(args); };
}
// A git run that may stop with a conflict (exit 1): the stopped state is what is taken back.
Step may_stop(std::vector<std::string> args) {
  // The exit status is thrown away on purpose: a merge or rebase stopped on a conflict leaves its
  // half-done state, which is the state the case records.
  return [args](const Repo& r) { (void)testing::git_status(r.path(), args); };
}

// A bare origin inside the git folder (so it goes with the repository) that holds main and, on top
// of it, one commit made in another clone; the repository has fetched it already, since remote
// branches are not part of what an undo brings back.
void origin_ahead(const Repo& r) {
  // Both repositories live inside .git, which fingerprint's walk skips, so they never count as
  // files of the working tree.
  const auto origin = r.path() / ".git" / "test-origin.git";
  const auto other = r.path() / ".git" / "test-other";
  r.git({"init", "-q", "--bare", origin.string()});
  r.git({"remote", "add", "origin", origin.string()});
  r.git({"push", "-q", "origin", "main"});
  // A second clone commits "upstream" (b.txt changed, up.txt added) and pushes it, leaving
  // origin's main one commit ahead of the local main.
  r.git({"clone", "-q", origin.string(), other.string()});
  testing::write_file(other / "b.txt", "b-upstream\n");
  testing::write_file(other / "up.txt", "from upstream\n");
  testing::git(other, {"add", "-A"});
  testing::git(other, {"commit", "-q", "-m", "upstream"});
  testing::git(other, {"push", "-q", "origin", "HEAD:refs/heads/main"});
  // Fetching during setup moves the remote-tracking ref before the snapshot is taken, so the
  // action itself leaves it unchanged.
  r.git({"fetch", "-q", "origin"});
}

// The static keeps the answer, so `git lfs version` runs once per test process; it needs no
// repository, hence the current folder.
bool has_lfs() {
  static const bool available = testing::git_status(fs::current_path(), {"lfs", "version"}) == 0;
  return available;
}

// The app's own history edit: git rebase -i with the program's todo editor, from the parent of
// HEAD~`depth` up to HEAD.
Step edit_history(std::vector<std::pair<std::string, std::string>> steps, bool autostash) {
  // Steps are given oldest first: with n steps the base is HEAD~n and step i names HEAD~(n-1-i);
  // for two steps the base is HEAD~2, step 0 is HEAD~1 and step 1 is HEAD. An empty message leaves
  // the step's message unset.
  return [steps, autostash](const Repo& r) {
    RebasePlan plan;
    plan.base = text_of(r.git({"rev-parse", "HEAD~" + std::to_string(steps.size())}));
    plan.autostash = autostash;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const auto& [action, message] = steps[i];
      EditStep step{action, text_of(r.git({"rev-parse", "HEAD~" + std::to_string(steps.size() - 1 - i)})), {}};
      if (!message.empty()) step.message = message;
      plan.steps.push_back(std::move(step));
    }
    testing::RecordingChannel progress;
    auto done = rebase_interactive(r.path(), plan, IBIS_TODO_EDITOR, progress.channel);
    // An ASSERT inside this void lambda ends only the lambda; the failure is still recorded on the
    // running test.
    ASSERT_TRUE(done) << done.error();
  };
}

// setup runs before the before fingerprint, so what it does is part of the starting state and is
// not taken back; dirty picks base's dirty tree, and needs_lfs rows are skipped when git-lfs is
// missing.
struct SafetyCase {
  const char* action;
  bool dirty;
  Step setup;
  Step act;
  bool needs_lfs = false;
};

// Every row must change the fingerprint, since undo_and_redo asserts that before and after differ;
// rows whose setup is may_stop start from a merge stopped on a.txt.
const SafetyCase kSafetyCases[] = {
    {"commit", true, {}, run({"commit", "-q", "-m", "next"})},
    {"amend", true, {}, run({"commit", "-q", "--amend", "-m", "amended"})},
    {"undo commit", true, {}, run({"reset", "-q", "--soft", "HEAD~1"})},
    {"discard a file", true, {}, run({"checkout", "-q", "--", "run.sh"})},
    {"discard a staged file", true, {}, run({"checkout", "-q", "HEAD", "--", "dir/c.txt"})},
    {"discard a hunk",
     true,
     {},
     [](const Repo& r) {
       // Reverse-applies the whole unstaged diff of run.sh from a temporary file; the index is
       // left as it was.
       TempDir d;
       testing::write_file(d / "p.diff", r.git({"diff", "--", "run.sh"}));
       r.git({"apply", "-R", (d / "p.diff").string()});
     }},
    {"discard untracked files", true, {}, run({"clean", "-q", "-f", "-d", "--", "u.txt", "new"})},
    {"hard reset", true, {}, run({"reset", "-q", "--hard", "HEAD~1"})},
    {"mixed reset", true, {}, run({"reset", "-q", "HEAD~1"})},
    {"switch branch", true, {}, run({"switch", "-q", "feature"})},
    {"check out a tag detached", true, {}, run({"checkout", "-q", "--detach", "v1"})},
    {"merge", false, {}, run({"merge", "-q", "--no-edit", "side"})},
    {"merge that stops on a conflict", false, {}, may_stop({"merge", "feature"})},
    {"conflict resolution",
     false,
     may_stop({"merge", "feature"}),
     [](const Repo& r) {
       // The merge stopped during setup; committing the resolution removes MERGE_HEAD and
       // MERGE_MSG, which the undo must write back.
       r.write("a.txt", "resolved\n");
       r.git({"add", "a.txt"});
       r.git({"commit", "-q", "--no-edit"});
     }},
    {"abort a merge", false, may_stop({"merge", "feature"}), run({"merge", "--abort"})},
    {"rebase", false, {}, run({"rebase", "-q", "main", "side"})},
    {"rebase that stops on a conflict", false, {}, may_stop({"rebase", "main", "feature"})},
    {"history edit (drop a commit)", false, {}, run({"rebase", "-q", "--onto", "side", "v1", "main"})},
    {"cherry-pick", false, {}, run({"cherry-pick", "side"})},
    {"revert", false, {}, run({"revert", "--no-edit", "HEAD"})},
    {"stash push with untracked files", true, {}, run({"stash", "push", "-q", "-u", "-m", "more"})},
    {"stash pop", false, {}, run({"stash", "pop", "-q"})},
    {"stash apply", false, {}, run({"stash", "apply", "-q"})},
    {"stash drop", false, {}, run({"stash", "drop", "-q"})},
    {"branch create", true, {}, run({"branch", "fresh", "v1"})},
    {"branch rename", true, {}, run({"branch", "-m", "feature", "renamed"})},
    {"branch delete", true, {}, run({"branch", "-D", "feature"})},
    {"tag create", true, {}, run({"tag", "-a", "v3", "-m", "three"})},
    {"tag delete", true, {}, run({"tag", "-d", "v2"})},
    {"ignore", true, {}, [](const Repo& r) { r.write(".gitignore", "*.log\nu.txt\n"); }},
    {"stage all", true, {}, run({"add", "-A"})},
    // The app's ignore: the patterns go into .gitignore, then what they hide leaves the index.
    {"ignore through the app, untracking what it hides",
     true,
     {},
     [](const Repo& r) {
       // After ignore_paths, dir/c.txt leaves only the index; -f is needed because in the dirty
       // base its staged text differs from both HEAD and the file.
       auto ignored = ignore_paths(r.path(), {"u.txt", "dir/"}, {"u.txt", "dir/c.txt"});
       ASSERT_TRUE(ignored) << ignored.error();
       r.git({"rm", "--cached", "-q", "-f", "--", "dir/c.txt"});
     }},
    {"pull (a fast-forward, local changes kept)", true, origin_ahead, run({"pull", "-q", "--no-rebase", "origin", "refs/heads/main"})},
    {"pull with rebase and autostash", false,
     [](const Repo& r) {
       // A local commit ahead of the upstream one plus an unstaged run.sh change, so the pull has
       // to rebase l.txt's commit and stash run.sh around it.
       origin_ahead(r);
       r.write("l.txt", "local\n");
       r.git({"add", "--", "l.txt"});
       r.git({"commit", "-q", "-m", "local"});
       r.write("run.sh", "#!/bin/sh\necho dirty\n");
     },
     run({"pull", "-q", "--rebase", "--autostash", "origin", "refs/heads/main"})},
    {"bring a branch up to its upstream", false, origin_ahead, run({"fetch", "-q", "origin", "+refs/heads/main:refs/heads/side"})},
    {"conflict resolution in the merge editor", false, may_stop({"merge", "feature"}),
     [](const Repo& r) {
       // The resolution mixes CRLF and LF line endings, so any change to line endings during a
       // restore would show in the fingerprint.
       auto done = resolve_conflict(r.path(), "a.txt", "merged\r\nby hand\n");
       ASSERT_TRUE(done) << done.error();
     }},
    {"keep their side of a conflict", false, may_stop({"merge", "feature"}),
     [](const Repo& r) {
       // Takes their a.txt and stages it, but commits nothing, so the merge is still in progress
       // afterwards.
       r.git({"checkout", "--theirs", "--", "a.txt"});
       r.git({"add", "-A", "--", "a.txt"});
     }},
    {"history edit: reword", false, {}, edit_history({{"reword", "second, reworded\n\nwith a body\n"}}, false)},
    {"history edit: drop, local changes stashed around it", true, {}, edit_history({{"drop", ""}}, true)},
    {"history edit: reword one and drop the next", false,
     [](const Repo& r) {
       // A third commit makes the two steps target "second" (HEAD~1, reworded) and "third" (HEAD,
       // dropped).
       r.write("t.txt", "t\n");
       r.git({"add", "--", "t.txt"});
       r.git({"commit", "-q", "-m", "third"});
     },
     edit_history({{"reword", "second again\n"}, {"drop", ""}}, false)},
    {"LFS track", true, {}, run({"lfs", "track", "*.bin"}), true},
    {"LFS untrack", true,
     [](const Repo& r) {
       // .gitattributes is committed with the track line, so the untrack has a committed line to
       // remove.
       r.git({"lfs", "track", "*.bin"});
       r.git({"add", "--", ".gitattributes"});
       r.git({"commit", "-q", "-m", "lfs"});
     },
     run({"lfs", "untrack", "*.bin"}), true},
};

// Runs the action between a snapshot and its end, takes it back and does it again; the whole state
// must match byte for byte each time.
void undo_and_redo(const SafetyCase& c, bool refs_only) {
  // One test loops over every case, so the trace names the action in each failure below it.
  SCOPED_TRACE(c.action);
  Repo r;
  base(r, c.dirty);
  if (c.setup) c.setup(r);
  // Taken after setup, so this is exactly the state the undo must bring back.
  const auto before = fingerprint(r);
  auto id = snapshot_begin(r.path(), "action", c.action, "");
  ASSERT_TRUE(id) << id.error();
  c.act(r);
  ASSERT_TRUE(snapshot_end(r.path(), *id, refs_only));
  const auto after = fingerprint(r);
  // Without this check an action that did nothing would pass trivially, since undoing it would
  // also match.
  ASSERT_NE(before, after) << "the action changed nothing";

  // Undo targets the action and takes it back; without force, restored must be true, meaning
  // nothing changed outside between the end and the restore.
  auto undone = snapshot_restore(r.path(), *id, "undo", c.action, *id, false);
  ASSERT_TRUE(undone) << undone.error();
  ASSERT_TRUE(undone->restored) << "it asked about outside changes";
  EXPECT_EQ(fingerprint(r), before);

  // Restoring the state from before the undo operation is the state right after the action, so
  // redo targets the undo's own id.
  auto redone = snapshot_restore(r.path(), undone->id, "redo", c.action, undone->id, false);
  ASSERT_TRUE(redone) << redone.error();
  ASSERT_TRUE(redone->restored) << "it asked about outside changes";
  EXPECT_EQ(fingerprint(r), after);
}

// Each action is run, taken back and done again against real git.
TEST(Snapshot, EveryActionIsUndoneAndRedoneExactly) {
  for (const auto& c : kSafetyCases) {
    // A missing git-lfs is printed and skipped, not reported as a failure.
    if (c.needs_lfs && !has_lfs()) {
      std::printf("git-lfs is missing (scripts/bootstrap installs it), so this is skipped: %s\n", c.action);
      continue;
    }
    undo_and_redo(c, false);
  }
}

// Actions that only move refs end without reading the files again, and are still taken back and
// done again exactly, on a dirty working tree.
TEST(Snapshot, ActionsThatOnlyMoveRefsEndCheaplyAndExactly) {
  // All on a dirty tree, so reusing the before record's index and files is checked against real
  // local changes; renaming main also changes HEAD's text.
  const SafetyCase cases[] = {
      {"branch create", true, {}, run({"branch", "fresh", "v1"})},
      {"branch rename", true, {}, run({"branch", "-m", "feature", "renamed"})},
      {"current branch rename", true, {}, run({"branch", "-m", "main", "trunk"})},
      {"branch delete", true, {}, run({"branch", "-D", "feature"})},
      {"tag create", true, {}, run({"tag", "-a", "v3", "-m", "three"})},
      {"tag delete", true, {}, run({"tag", "-d", "v2"})},
      {"stash drop", true, {}, run({"stash", "drop", "-q"})},
      {"bring a branch up to its upstream", true, origin_ahead, run({"fetch", "-q", "origin", "+refs/heads/main:refs/heads/side"})},
  };
  for (const auto& c : cases) undo_and_redo(c, true);
  // What changed is only the refs: no path is counted.
  Repo r;
  base(r, true);
  auto id = snapshot_begin(r.path(), "action", "Branch", "");
  ASSERT_TRUE(id);
  r.git({"branch", "more"});
  ASSERT_TRUE(snapshot_end(r.path(), *id, true));
  auto ops = snapshot_ops(r.path());
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 1u);
  // With refs_only the index and files are copied from the before record, so no path is counted,
  // and only the new branch's short name is listed.
  EXPECT_EQ((*ops)[0].files, 0u);
  EXPECT_EQ((*ops)[0].refs, (std::vector<std::string>{"more"}));
}

TEST(Snapshot, TakingOneLeavesTheIndexAndFilesAlone) {
  Repo r;
  base(r, true);
  // Both the raw bytes and the modification time are kept, so even rewriting the index with the
  // same content would fail the test.
  const auto index = testing::read_file(r.path() / ".git" / "index");
  const auto time = fs::last_write_time(r.path() / ".git" / "index");
  const auto before = fingerprint(r);
  auto id = snapshot_begin(r.path(), "action", "Nothing", "");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(testing::read_file(r.path() / ".git" / "index"), index);
  EXPECT_EQ(fs::last_write_time(r.path() / ".git" / "index"), time);
  EXPECT_EQ(fingerprint(r), before);
  // Nothing of the app's own is left in the git folder.
  for (const auto& e : fs::directory_iterator(r.path() / ".git"))
    EXPECT_EQ(e.path().filename().string().find("ibis-git-"), std::string::npos) << e.path();
}

TEST(Snapshot, UndoAfterAnOutsideChangeSaysWhatItWouldOverwrite) {
  Repo r;
  base(r, false);
  const auto old_head = r.head();
  auto id = snapshot_begin(r.path(), "action", "Commit", "");
  ASSERT_TRUE(id);
  // The app's operation is a commit that moves main; the terminal changes come only after
  // snapshot_end.
  r.write("a.txt", "for the commit\n");
  r.git({"commit", "-q", "-am", "app commit"});
  ASSERT_TRUE(snapshot_end(r.path(), *id));
  // Then, in a terminal: an edit and a branch.
  r.write("b.txt", "edited outside\n");
  r.git({"branch", "outside"});
  const auto outside = fingerprint(r);

  auto asked = snapshot_restore(r.path(), *id, "undo", "Commit", *id, false);
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_FALSE(asked->restored);
  // Refs come first, then paths: the new branch "outside", then the edited b.txt.
  EXPECT_EQ(asked->overwritten, (std::vector<std::string>{"outside", "b.txt"}));
  EXPECT_EQ(fingerprint(r), outside);
  // Asking recorded nothing: the list still ends with the commit.
  auto ops = snapshot_ops(r.path());
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 1u);

  // With force the outside changes are overwritten; the forced restore first records them as the
  // before state of its own operation.
  auto forced = snapshot_restore(r.path(), *id, "undo", "Commit", *id, true);
  ASSERT_TRUE(forced) << forced.error();
  EXPECT_TRUE(forced->restored);
  EXPECT_EQ(r.head(), old_head);
  // What was overwritten can itself be brought back.
  auto back = snapshot_restore(r.path(), forced->id, "redo", "Commit", forced->id, false);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(fingerprint(r), outside);
}

TEST(Snapshot, SurvivesGcWithPruneNow) {
  Repo r;
  base(r, true);
  const auto before = fingerprint(r);
  auto id = snapshot_begin(r.path(), "action", "Delete", "");
  ASSERT_TRUE(id);
  // Deletes a branch, an annotated tag, the only stash entry and the local changes, so afterwards
  // only the snapshot commits still reach them.
  r.git({"branch", "-D", "feature"});
  r.git({"tag", "-d", "v2"});
  r.git({"stash", "drop", "-q"});
  r.git({"reset", "-q", "--hard"});
  r.git({"clean", "-q", "-fd"});
  ASSERT_TRUE(snapshot_end(r.path(), *id));
  // Expiring every reflog and pruning at once removes any object that nothing reachable keeps, so
  // the restore can only succeed if the snapshot refs hold all of them.
  r.git({"reflog", "expire", "--expire=now", "--all"});
  r.git({"gc", "-q"});
  r.git({"gc", "-q", "--prune=now"});
  auto undone = snapshot_restore(r.path(), *id, "undo", "Delete", *id, false);
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(fingerprint(r), before);
  // v2 must come back as an annotated tag object, not as a lightweight tag.
  EXPECT_EQ(r.git({"cat-file", "-t", "v2"}), "tag\n");
  // fsck printing nothing means no object the restored refs need is missing.
  EXPECT_EQ(r.git({"fsck", "--no-dangling", "--no-progress"}), "");
}

TEST(Snapshot, NeverShownInTheHistoryNorPushed) {
  Repo r;
  base(r, true);
  auto id = snapshot_begin(r.path(), "action", "Secret label", "");
  ASSERT_TRUE(id);
  ASSERT_TRUE(snapshot_end(r.path(), *id));
  // The snapshot's label and namespace must not appear anywhere in the history page.
  auto page = log(r.path(), 100, 0);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->find("Secret label"), std::string::npos);
  EXPECT_EQ(page->find("Ibis Git"), std::string::npos);
  EXPECT_EQ(page->find("ibis-git"), std::string::npos);

  TempDir remote;
  testing::git(remote.path(), {"init", "-q", "--bare"});
  r.git({"remote", "add", "origin", remote.path().string()});
  // The pushes the app makes: one branch by name, and every tag.
  r.git({"push", "-q", "origin", "refs/heads/main:refs/heads/main"});
  r.git({"push", "-q", "--tags", "origin", "refs/heads/feature:refs/heads/feature"});
  const auto remote_refs = r.git({"ls-remote", "origin"});
  EXPECT_EQ(remote_refs.find("ibis-git"), std::string::npos) << remote_refs;
}

TEST(Snapshot, AFailedSnapshotSaysWhy) {
  Repo r;
  base(r, false);
  // A file where the namespace's folder belongs: the ref cannot be written.
  testing::write_file(r.path() / ".git" / "refs" / "ibis-git", "in the way\n");
  auto id = snapshot_begin(r.path(), "action", "Commit", "");
  ASSERT_FALSE(id);
  // rfind at position 0 is a starts-with check on the fixed prefix of the error.
  EXPECT_EQ(id.error().rfind("Could not save the state for undo, so nothing was changed: ", 0), 0u) << id.error();
}

TEST(Snapshot, ListsOperationsNewestFirstWithWhatTheyChanged) {
  Repo r;
  base(r, true);
  auto first = snapshot_begin(r.path(), "action", "Commit", "");
  ASSERT_TRUE(first);
  r.git({"commit", "-q", "-m", "x"});
  ASSERT_TRUE(snapshot_end(r.path(), *first));
  auto second = snapshot_begin(r.path(), "action", "Discard changes", "");
  ASSERT_TRUE(second);
  r.git({"checkout", "--", "run.sh"});
  ASSERT_TRUE(snapshot_end(r.path(), *second));
  auto ops = snapshot_ops(r.path());
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 2u);
  EXPECT_EQ((*ops)[0].label, "Discard changes");
  // The discard changes run.sh alone and moves no ref.
  EXPECT_EQ((*ops)[0].files, 1u);
  EXPECT_TRUE((*ops)[0].refs.empty());
  EXPECT_EQ((*ops)[1].label, "Commit");
  EXPECT_EQ((*ops)[1].kind, "action");
  EXPECT_EQ((*ops)[1].refs, (std::vector<std::string>{"main"}));
  EXPECT_EQ((*ops)[1].files, 0u);  // the index and the files are what they were; only main moved
  EXPECT_TRUE((*ops)[1].ended);
}

// Ending an operation prunes nothing; the prune, run apart from any action, keeps the newest
// operations that are young enough and drops the rest, ended or not, with both their refs.
TEST(Snapshot, PruneKeepsTheNewestAndTheRecent) {
  Repo r;
  base(r, false);
  // An operation from long ago: its before commit carries the fixture's old date.
  const auto empty = text_of(r.git({"hash-object", "-t", "tree", "-w", "/dev/null"}));
  const auto old_commit = text_of(r.git({"commit-tree", empty, "-m", "Old\n\nIbis-Kind: action\n"}));
  r.git({"update-ref", std::string(kSnapshotRefs) + "00000000000000001/before", old_commit});
  r.git({"update-ref", std::string(kSnapshotRefs) + "00000000000000001/after", old_commit});
  std::vector<std::string> ids;
  // Each ended operation writes its number into n.txt, so before op 3 the file holds "2\n".
  for (int i = 0; i < 4; ++i) {
    auto id = snapshot_begin(r.path(), "action", "Op " + std::to_string(i), "");
    ASSERT_TRUE(id) << id.error();
    r.write("n.txt", std::to_string(i) + "\n");
    ASSERT_TRUE(snapshot_end(r.path(), *id));
    ids.push_back(*id);
  }
  // The running operation has only a before ref.
  auto running = snapshot_begin(r.path(), "action", "Not ended", "");
  ASSERT_TRUE(running);
  auto ops = snapshot_ops(r.path());
  ASSERT_TRUE(ops);
  // Six: the old one, the four ended ones and the running one.
  ASSERT_EQ(ops->size(), 6u);

  // Nothing is due: nothing goes.
  auto none = snapshot_prune(r.path(), 10, 0);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, 0u);
  // The old one by age, then all but the newest three by count (the running one among those kept).
  auto pruned = snapshot_prune(r.path());
  ASSERT_TRUE(pruned) << pruned.error();
  EXPECT_EQ(*pruned, 1u);
  // Five remain, newest first: running, ids[3], ids[2], ids[1], ids[0]; keeping three drops ids[1]
  // and ids[0].
  pruned = snapshot_prune(r.path(), 3, 0);
  ASSERT_TRUE(pruned) << pruned.error();
  EXPECT_EQ(*pruned, 2u);
  ops = snapshot_ops(r.path());
  ASSERT_TRUE(ops);
  std::vector<std::string> kept;
  for (const auto& op : *ops) kept.push_back(op.id);
  EXPECT_EQ(kept, (std::vector<std::string>{*running, ids[3], ids[2]}));
  // No ref of a pruned operation is left behind.
  const auto refs = r.git({"for-each-ref", "--format=%(refname)", std::string(kSnapshotRefs)});
  const std::string ns(kSnapshotRefs);
  EXPECT_EQ(refs, ns + ids[2] + "/after\n" + ns + ids[2] + "/before\n" + ns + ids[3] + "/after\n" + ns + ids[3] +
                      "/before\n" + ns + *running + "/before\n");
  // What is kept can still be undone.
  auto undone = snapshot_restore(r.path(), ids[3], "undo", "Op 3", ids[3], true);
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(testing::read_file(r.path() / "n.txt"), "2\n");
}

TEST(Snapshot, RecoverFindsDeletedBranchesAndTheReflog) {
  Repo r;
  base(r, false);
  // The hash is compared through its first 40 characters, which drops the trailing newline.
  const auto feature = r.git({"rev-parse", "feature"});
  auto id = snapshot_begin(r.path(), "action", "Delete", "");
  ASSERT_TRUE(id);
  r.git({"branch", "-D", "feature"});
  ASSERT_TRUE(snapshot_end(r.path(), *id));
  // Made and deleted outside the app: only the HEAD reflog still knows it.
  r.git({"switch", "-q", "-c", "gone"});
  const auto side = r.commit("gone work", {{"g.txt", "g\n"}});
  r.git({"switch", "-q", "main"});
  r.git({"branch", "-D", "gone"});
  auto found = recover_list(r.path());
  ASSERT_TRUE(found) << found.error();
  EXPECT_NE(found->find("{\"name\":\"feature\",\"hash\":\"" + feature.substr(0, 40) + "\",\"source\":\"app\""),
            std::string::npos)
      << *found;
  EXPECT_NE(found->find("{\"name\":\"gone\",\"hash\":\"" + side.substr(0, 40) + "\",\"source\":\"git\""),
            std::string::npos)
      << *found;
  EXPECT_NE(found->find("checkout: moving from gone to main"), std::string::npos);
}

TEST(SnapshotParse, Operations) {
  // Records end with \x1e and a newline; fields are the refname, the date and the contents,
  // separated by NUL. Splitting the literal after each \0 keeps the following digits from being
  // read as part of an octal escape.
  static constexpr char kOut[] =
      "refs/ibis-git/snapshots/00000000000000002/before\0" "20\0Undo Commit\n\nIbis-Kind: undo\nIbis-Of: 00000000000000001\n\x1e\n"
      "refs/ibis-git/snapshots/00000000000000001/after\0" "12\0after\n\nIbis-Files: 3\nIbis-Refs: HEAD main\n\x1e\n"
      "refs/ibis-git/snapshots/00000000000000001/before\0" "10\0Commit\n\nIbis-Kind: action\n\x1e\n"
      "refs/ibis-git/snapshots/odd\0" "1\0x\x1e\n"
      "refs/ibis-git/snapshots/00000000000000003/after\0" "30\0after only\x1e\n";
  // sizeof minus one keeps the embedded NULs and drops only the terminating one.
  const auto ops = parse_snapshot_ops(std::string_view(kOut, sizeof kOut - 1));
  // The ref without an id is skipped, and the lone after of id 3 yields no operation.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].id, "00000000000000002");
  EXPECT_EQ(ops[0].kind, "undo");
  EXPECT_EQ(ops[0].label, "Undo Commit");
  EXPECT_EQ(ops[0].of, "00000000000000001");
  EXPECT_EQ(ops[0].time, 20);
  // An undo's time is taken from its before ref (20), and it has no after ref, so it is not ended.
  EXPECT_FALSE(ops[0].ended);
  EXPECT_EQ(ops[1].label, "Commit");
  EXPECT_TRUE(ops[1].ended);
  EXPECT_EQ(ops[1].files, 3u);
  // Operation 1's time stays 10 from its before ref; its Files and Refs trailers come from the
  // after ref and are split on spaces.
  EXPECT_EQ(ops[1].refs, (std::vector<std::string>{"HEAD", "main"}));
}

TEST(SnapshotParse, MessageKeepsTheLabelOnOneLine) {
  // A newline in the label becomes a space, an empty label becomes "Action", and a non-empty of
  // adds an Ibis-Of trailer.
  EXPECT_EQ(snapshot_message("action", "Commit\nsecond line", ""), "Commit second line\n\nIbis-Kind: action\n");
  EXPECT_EQ(snapshot_message("undo", "", "7"), "Action\n\nIbis-Kind: undo\nIbis-Of: 7\n");
}

TEST(SnapshotParse, ChangedRefs) {
  const struct {
    const char* what;
    const char* head_a;
    const char* refs_a;
    const char* head_b;
    const char* refs_b;
    const char* stash_b;
    std::vector<std::string> changed;
  } cases[] = {
      {"same", "ref: refs/heads/main\n", "1 commit refs/heads/main\n", "ref: refs/heads/main", "1 commit refs/heads/main\n", "", {}},
      {"moved", "ref: refs/heads/main\n", "1 commit refs/heads/main\n", "ref: refs/heads/main\n", "2 commit refs/heads/main\n", "", {"main"}},
      {"added, removed and HEAD", "ref: refs/heads/main\n", "1 commit refs/heads/main\n1 tag refs/tags/v1\n", "2\n",
       "1 commit refs/heads/main\n3 commit refs/heads/x\n", "", {"HEAD", "x", "v1"}},
      {"stash", "1\n", "", "1\n", "", "4 On main: x\n", {"stash"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(changed_refs(c.head_a, c.refs_a, "", c.head_b, c.refs_b, c.stash_b), c.changed) << c.what;
}

TEST(SnapshotParse, ChangedPathsAndPruning) {
  // The length is given explicitly because of the embedded NULs (three 8-byte entries); b.txt at
  // stages 2 and 3 and a.txt in both outputs each appear once.
  const std::string index("0/a.txt\0" "2/b.txt\0" "3/b.txt\0", 24);
  const std::string files("a.txt\0c.txt\0", 12);
  EXPECT_EQ(changed_paths(index, files), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  std::vector<SnapshotOp> ops(4);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    ops[i].id = std::to_string(i);
    // Times are 100, 90, 80 and 70: keep 3 drops "3" by count, and oldest 85 drops "2" (80) and
    // "3" (70) by age.
    ops[i].time = 100 - static_cast<std::int64_t>(i) * 10;
  }
  EXPECT_EQ(ids_to_prune(ops, 3, 0), (std::vector<std::string>{"3"}));
  EXPECT_EQ(ids_to_prune(ops, 10, 85), (std::vector<std::string>{"2", "3"}));
}

}  // namespace
}  // namespace ibis::git
