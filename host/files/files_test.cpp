/*
 * Exercises the files module from the path rules up to the commands: `counts` and `as_dot_git` are
 * checked against tables of paths, `RepoWatch` is driven by hand through `take` and `serve`, and
 * the system watcher runs on real folders, including a linked worktree whose git data lives
 * outside it. `item_inside`, the `open_item` command and `list_folders` are checked on real files,
 * links and a fifo. The real-file tests poll or wait with a bounded timeout, because the watcher
 * reports on its own thread.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "app.h"
#include "bridge/command_table.h"
#include "files/commands.h"
#include "files/git_folders.h"
#include "files/places.h"
#include "files/watch.h"
#include "platform/watcher.h"
#include "testing/git_fixture.h"
#include "testing/recording_channel.h"
#include "testing/temp_dir.h"

namespace ibis::files {
namespace {

namespace fs = std::filesystem;
using testing::Repo;
using testing::TempDir;
using testing::write_file;

// Each row is a path, whether our own git is running, and whether the change should ask for a
// refresh. The near misses at the end check that a quiet folder matches only as a whole path part:
// ".git/refs/ibis-gitx" and ".gitx/objects/a" still count.
TEST(FilesCounts, WhichChangesAskForARefresh) {
  struct Case {
    const char* path;
    bool own;
    bool counts;
  } cases[] = {
      {"a.txt", false, true},
      {"a.txt", true, true},  // the working tree always counts: our own git only reads it
      {"src/deep/b.c", false, true},
      {".gitignore", true, true},
      {".git/index", false, true},
      {".git/index", true, false},
      {".git/HEAD", false, true},
      {".git/refs/heads/main", false, true},
      {".git/index.lock", false, false},
      {"src/x.lock", false, false},
      {".git/objects", false, false},
      {".git/objects/ab/cdef", false, false},
      {".git/objects/pack/pack-1.pack", false, false},
      {".git/lfs/objects/aa/bb", false, false},
      {".git/refs/ibis-git/undo/1", false, false},
      {".git/logs/refs/ibis-git/undo", false, false},
      {".git/refs/ibis-gitx", false, true},
      {".git/objectsx", false, true},
      {".gitx/objects/a", false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(counts(c.path, c.own), c.counts) << c.path << " own=" << c.own;
}

// The object-store writes never count. ".git/index" does not count while `own` has a run open.
// After `end` the repository may still be within its grace time, but "a.txt" counts anyway because
// the working tree always counts.
TEST(FilesWatch, OnlyCountedChangesWaitForARefresh) {
  auto own = std::make_shared<OwnRuns>();
  testing::RecordingChannel rec;
  // The aliasing constructor with an empty owner gives a shared_ptr that does not own
  // `rec.channel`, so `rec` must outlive `watch`, which it does here.
  auto channel = std::shared_ptr<bridge::Channel>(std::shared_ptr<void>(), &rec.channel);
  RepoWatch watch("/r", own, channel);
  watch.take({{".git/objects/ab/cdef", false}, {".git/objects/pack/x.idx", false}});
  EXPECT_FALSE(watch.pending());
  own->begin("/r");
  watch.take({{".git/index", false}});
  EXPECT_FALSE(watch.pending());
  own->end("/r");
  watch.take({{"a.txt", false}});
  EXPECT_TRUE(watch.pending());
}

TEST(FilesWatch, SendsOneChangeAfterABurstAndGoneAtTheEnd) {
  auto own = std::make_shared<OwnRuns>();
  testing::RecordingChannel rec;
  auto channel = std::shared_ptr<bridge::Channel>(std::shared_ptr<void>(), &rec.channel);
  // With a 20 ms quiet time and a 5 s longest wait, the two takes fall in one quiet window, so due
  // = last + 20 ms and a single "changed" is sent.
  RepoWatch watch("/r", own, channel, {std::chrono::milliseconds(20), std::chrono::seconds(5)});
  std::thread serving([&] { watch.serve(); });
  watch.take({{"a.txt", false}});
  watch.take({{"b.txt", false}});
  ASSERT_TRUE(rec.sink->wait_until([](const auto& m) { return m.size() == 1; }));
  // An empty path with the root-gone flag set makes `serve` send "gone" and return, which is what
  // lets the join finish.
  watch.take({{"", true}});
  serving.join();
  EXPECT_EQ(rec.sink->messages(), (std::vector<std::string>{R"({"kind":"changed"})", R"({"kind":"gone"})"}));
}

// Real files, the system's own watcher: the object store is not even watched, so a write there
// brings nothing, while a working-tree write that follows it is seen.
TEST(FilesWatch, AnEditInsideTheObjectStoreAloneIsNotSeen) {
  Repo repo;
  repo.commit("first", {{"a.txt", "a\n"}});
  std::mutex mutex;
  std::vector<std::string> seen;
  std::atomic<bool> sentinel{false};
  platform::WatchOptions options;
  // The same skip list the repository watch uses, so the object store and the undo refs are not
  // watched at all.
  options.skip = unwatched_folders();
  auto watch = platform::watch_folder(repo.path(), options, [&](std::vector<platform::WatchEvent> events) {
    std::lock_guard lock(mutex);
    for (auto& e : events) {
      if (e.path == "sentinel.txt") sentinel = true;
      seen.push_back(e.path);
    }
  });
  ASSERT_TRUE(watch) << watch.error();
  fs::create_directories(repo.path() / ".git/objects/zz");
  write_file(repo.path() / ".git/objects/zz/0123", "loose");
  write_file(repo.path() / ".git/objects/pack/junk", "pack");
  write_file(repo.path() / ".git/refs/ibis-git/snap", "0000\n");
  write_file(repo.path() / "sentinel.txt", "x");
  // The sentinel is written last and is waited for up to 300 × 10 ms. Every other path seen by
  // then must be one that `counts` rejects.
  for (int i = 0; i < 300 && !sentinel; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(sentinel);
  std::lock_guard lock(mutex);
  for (const auto& p : seen) {
    if (p == "sentinel.txt") continue;
    EXPECT_FALSE(counts(p, false)) << p;
  }
}

TEST(FilesWatch, ANewFolderIsWatchedAndTheRootGoingAwayIsSaid) {
  TempDir dir;
  fs::create_directories(dir / "repo");
  std::mutex mutex;
  std::vector<std::string> seen;
  std::atomic<bool> gone{false};
  auto watch = platform::watch_folder(dir / "repo", {}, [&](std::vector<platform::WatchEvent> events) {
    std::lock_guard lock(mutex);
    for (auto& e : events) {
      if (e.root_gone) gone = true;
      seen.push_back(e.path);
    }
  });
  ASSERT_TRUE(watch) << watch.error();
  const auto has = [&](const std::string& p) {
    std::lock_guard lock(mutex);
    return std::find(seen.begin(), seen.end(), p) != seen.end();
  };
  fs::create_directories(dir / "repo/new");
  // This waits until the new folder has its own watch (two folders: the root and "new"), so the
  // file written next is not missed.
  for (int i = 0; i < 300 && (*watch)->folders() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  write_file(dir / "repo/new/file.txt", "x");
  for (int i = 0; i < 300 && !has("new/file.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The path is reported relative to the watched root, subfolders included.
  EXPECT_TRUE(has("new/file.txt"));
  // Renaming the watched root away must be reported as root_gone.
  fs::rename(dir / "repo", dir / "moved");
  for (int i = 0; i < 300 && !gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone);
}

// Each row is the text of a `.git` file and the folder it should name when read from "/super/lib".
// Only the line break is trimmed, so a trailing space stays. A relative path is joined to `from`
// and normalized. A line without the exact "gitdir: " prefix, or with nothing after it, gives
// none.
TEST(FilesGitFolders, ReadsWhereAGitFileAndACommonDirPoint) {
  struct Case {
    const char* text;
    std::optional<fs::path> dir;
  } gitdir[] = {
      {"gitdir: /main/.git/worktrees/wt\n", fs::path("/main/.git/worktrees/wt")},
      {"gitdir: ../.git/modules/lib\n", fs::path("/super/.git/modules/lib")},  // a submodule's
      {"gitdir: /a/b\r\n", fs::path("/a/b")},
      {"gitdir: /ends with space \n", fs::path("/ends with space ")},
      {"gitdir: /no/line/break", fs::path("/no/line/break")},
      {"gitdir:/missing/space\n", std::nullopt},
      {"gitdir: \n", std::nullopt},
      {"/just/a/path\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : gitdir) EXPECT_EQ(parse_gitdir_file(c.text, "/super/lib"), c.dir) << c.text;
  // "../.." from the worktree's git dir climbs to the main `.git`. Lexical normalization keeps the
  // trailing separator, as expected here.
  EXPECT_EQ(parse_commondir("../..\n", "/main/.git/worktrees/wt"), fs::path("/main/.git/"));
  EXPECT_EQ(parse_commondir("/elsewhere/.git\n", "/main/.git/worktrees/wt"), fs::path("/elsewhere/.git"));
  EXPECT_EQ(parse_commondir("\n", "/main/.git/worktrees/wt"), std::nullopt);

  // Only a `.git` file has git data elsewhere.
  Repo plain;
  // A regular repository has a `.git` folder, which is not read.
  EXPECT_FALSE(outside_git_folders(plain.path()));
  TempDir dir;
  // A `.git` file that holds no gitdir line also gives none.
  write_file(dir / ".git", "not a gitdir line\n");
  EXPECT_FALSE(outside_git_folders(dir.path()));
}

TEST(FilesWatch, GitDataOutsideTheWorkingTreeIsJudgedAsIfInsideIt) {
  using E = platform::WatchEvent;
  // Runs the events through `as_dot_git` and keeps only the translated paths.
  const auto paths = [](GitArea area, std::vector<E> events) {
    std::vector<std::string> out;
    for (const auto& e : as_dot_git(area, std::move(events))) out.push_back(e.path);
    return out;
  };
  const std::vector<E> events = {{"HEAD", false},        {"index", false},       {"refs/heads/side", false},
                                 {"packed-refs", false}, {"config", false},      {"logs/HEAD", false},
                                 {"info/exclude", false}, {"FETCH_HEAD", false}, {"", true}};
  // From the worktree's own git dir every path gains ".git/", and the empty, root-gone event
  // becomes ".git" itself.
  EXPECT_EQ(paths(GitArea::GitDir, events),
            (std::vector<std::string>{".git/HEAD", ".git/index", ".git/refs/heads/side", ".git/packed-refs",
                                      ".git/config", ".git/logs/HEAD", ".git/info/exclude", ".git/FETCH_HEAD",
                                      ".git"}));
  // The shared folder's HEAD and index are the main worktree's own.
  EXPECT_EQ(paths(GitArea::Shared, events),
            (std::vector<std::string>{".git/refs/heads/side", ".git/packed-refs", ".git/config", ".git/info/exclude",
                                      ".git"}));
  // A shared ref under refs/ibis-git passes the Shared filter, but after translation it lands in a
  // quiet folder, so it never asks for a refresh.
  EXPECT_FALSE(counts(as_dot_git(GitArea::Shared, {{"refs/ibis-git/undo/1", false}})[0].path, false));
}

// The events one watch has brought so far, to wait for.
class Seen {
 public:
  // The callback captures `this`. Seen is declared before the watch in the test, so it outlives
  // the watch that calls back into it.
  platform::WatchCallback callback() {
    return [this](std::vector<platform::WatchEvent> events) {
      std::lock_guard lock(mutex_);
      for (auto& e : events) paths_.push_back(e.path);
      changed_.notify_all();
    };
  }
  // Waits at most 10 s for `path` to appear among everything seen so far; false on timeout.
  bool wait_for(const std::string& path) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
    });
  }
  // Hands over the paths gathered so far and empties the list, so later waits look only at new
  // events.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(paths_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> paths_;
};

// A linked worktree's `.git` is a file: a commit made there in a terminal writes the worktree's own
// git dir (under the main repository's .git/worktrees) and the shared refs, and both are watched;
// the shared object store is not.
TEST(FilesWatch, ALinkedWorktreesGitDataIsWatchedWhereItLives) {
  Repo repo;
  repo.commit("first", {{"a.txt", "a\n"}});
  TempDir dir;
  const auto wt = dir / "wt";
  repo.git({"worktree", "add", "-q", "-b", "side", wt.string()});
  const auto folders = outside_git_folders(wt);
  ASSERT_TRUE(folders);
  // The parsed paths are only lexically normalized, so both sides are compared in canonical form
  // in case the temporary folder sits behind a link.
  const auto git_dir = fs::canonical(repo.path() / ".git/worktrees/wt");
  EXPECT_EQ(fs::canonical(folders->git_dir), git_dir);
  EXPECT_EQ(fs::canonical(folders->common_dir), fs::canonical(repo.path() / ".git"));

  Seen seen;
  // `watch_repo` adds watches on the worktree's git dir and the shared `.git` to the working
  // tree's own watch.
  auto watch = watch_repo(wt, seen.callback());
  ASSERT_TRUE(watch) << watch.error();

  // These writes land in the main repository's object store, which neither extra watch covers.
  // Only the sentinel's arrival is waited for before the other paths are checked.
  fs::create_directories(repo.path() / ".git/objects/zz");
  write_file(repo.path() / ".git/objects/zz/0123", "loose");
  write_file(repo.path() / ".git/objects/pack/junk", "pack");
  write_file(wt / "sentinel.txt", "x");
  ASSERT_TRUE(seen.wait_for("sentinel.txt"));
  for (const auto& p : seen.take()) {
    if (p == "sentinel.txt") continue;
    EXPECT_FALSE(counts(p, false)) << p;
  }

  // The git dir's HEAD and index, written by hand and by git.
  write_file(git_dir / "HEAD", "ref: refs/heads/side\n");
  EXPECT_TRUE(seen.wait_for(".git/HEAD"));
  testing::git(wt, {"add", "sentinel.txt"});
  EXPECT_TRUE(seen.wait_for(".git/index"));
  testing::git(wt, {"commit", "-q", "-m", "from the terminal"});
  EXPECT_TRUE(seen.wait_for(".git/refs/heads/side"));
  EXPECT_TRUE(seen.wait_for(".git/logs/HEAD"));
  // Unlike object-store writes, these translated paths ask for a refresh when our own git is not
  // running.
  for (const auto& p : {".git/HEAD", ".git/index", ".git/refs/heads/side"}) EXPECT_TRUE(counts(p, false)) << p;

  // A branch moved from the main worktree is seen too.
  repo.git({"branch", "-q", "elsewhere"});
  EXPECT_TRUE(seen.wait_for(".git/refs/heads/elsewhere"));
}

TEST(FilesPlaces, OnlyFilesAndFoldersInsideTheRepositoryAreOpened) {
  TempDir dir;
  fs::create_directories(dir / "repo/sub");
  write_file(dir / "repo/a.txt", "a");
  write_file(dir / "repo/sub/b.txt", "b");
  write_file(dir / "outside.txt", "o");
  // One link points outside the repository and one points inside it. The fifo is neither a regular
  // file nor a folder.
  fs::create_symlink(dir / "outside.txt", dir / "repo/link-out");
  fs::create_symlink(dir / "repo/a.txt", dir / "repo/link-in");
  ASSERT_EQ(::mkfifo((dir / "repo/fifo").c_str(), 0600), 0);
  // `item_inside` returns canonical paths, so the expected paths are built from the canonical
  // root.
  const fs::path root = fs::canonical(dir / "repo");
  struct Case {
    const char* item;
    std::optional<fs::path> opens;
  } cases[] = {
      {"", root},
      {"a.txt", root / "a.txt"},
      {"sub", root / "sub"},
      {"sub/b.txt", root / "sub/b.txt"},
      {"sub/../a.txt", root / "a.txt"},
      {"link-in", root / "a.txt"},
      {"../outside.txt", std::nullopt},
      {"sub/../../outside.txt", std::nullopt},
      {"link-out", std::nullopt},
      {"missing.txt", std::nullopt},
      {"fifo", std::nullopt},
      {"/etc/hostname", std::nullopt},
  };
  // Every refusal carries the same text ending in the item as given.
  for (const auto& c : cases) {
    auto got = item_inside(dir / "repo", c.item);
    if (c.opens) {
      ASSERT_TRUE(got) << c.item << ": " << got.error();
      EXPECT_EQ(*got, *c.opens) << c.item;
    } else {
      ASSERT_FALSE(got) << c.item;
      EXPECT_EQ(got.error(), std::string("Not a file or folder inside the repository: ") + c.item);
    }
  }
}

TEST(FilesCommands, TheOpenerIsNeverAskedForAPathOutsideTheRepository) {
  TempDir dir;
  fs::create_directories(dir / "repo");
  write_file(dir / "repo/a.txt", "a");
  write_file(dir / "secret.txt", "s");
  Services services;
  std::vector<std::pair<fs::path, bool>> opened;
  // Records each open instead of starting a desktop program, so the test can prove no refused path
  // reached it.
  services.open_item = [&](const fs::path& p, bool reveal) -> Result<void> {
    opened.emplace_back(p, reveal);
    return {};
  };
  const auto table = make_command_table(services);
  const auto* open = table.find("open_item");
  ASSERT_NE(open, nullptr);
  // Decodes the JSON arguments the same way the bridge would, then calls the handler directly.
  const auto call = [&](const std::string& item, bool reveal) {
    auto args = bridge::decode_args(
        *open, nlohmann::json{{"repo", (dir / "repo").string()}, {"path", item}, {"reveal", reveal}}, nullptr);
    EXPECT_TRUE(args);
    return open->handler(*args);
  };
  auto refused = call("../secret.txt", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a file or folder inside the repository: ../secret.txt");
  // An absolute path outside the repository is refused too.
  EXPECT_FALSE(call((dir / "secret.txt").string(), true));
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(call("a.txt", true));
  ASSERT_EQ(opened.size(), 1u);
  // The opener receives the canonical full path, and the reveal flag is passed through unchanged.
  EXPECT_EQ(opened[0].first, fs::canonical(dir / "repo/a.txt"));
  EXPECT_TRUE(opened[0].second);
}

TEST(FilesPlaces, ListsFoldersWithRepositoriesMarked) {
  TempDir dir;
  fs::create_directories(dir / "b");
  // "a" holds a `.git` folder, while "c" below holds a `.git` file. Both count as repositories.
  fs::create_directories(dir / "a/.git");
  fs::create_directories(dir / "c");
  write_file(dir / "c/.git", "gitdir: ../a/.git\n");  // a worktree's or submodule's .git file
  write_file(dir / "file.txt", "f");
  fs::create_directory_symlink(dir / "b", dir / "d-link");
  const std::string root = fs::canonical(dir.path()).string();
  // "/b/.." is resolved away, so the listing is of the root itself. Its parent is the root's
  // parent, and "file.txt" is left out.
  auto listing = list_folders(root + "/b/..", std::nullopt);
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->path, root);
  EXPECT_EQ(listing->parent, fs::path(root).parent_path().string());
  EXPECT_FALSE(listing->repo);
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& f : listing->folders) got.emplace_back(f.name, f.repo);
  // The folders are sorted by name. The link to "b" is listed as a folder, and it is not a
  // repository.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"a", true}, {"b", false}, {"c", true}, {"d-link", false}}));
  // Inside "a" the `.git` folder is itself listed, marked false because it holds no `.git` of its
  // own.
  EXPECT_EQ(listing_json(*list_folders(root + "/a", std::nullopt)),
            R"({"path":")" + root + R"(/a","parent":")" + root + R"(","repo":true,"folders":[{"name":".git","repo":false}]})");

  // An empty path falls back to the given home folder.
  auto home = list_folders("", root);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->path, root);
  struct Bad {
    std::string path;
    std::string error;
  } bad[] = {
      {root + "/missing", "No such folder: " + root + "/missing"},
      {root + "/file.txt", "No such folder: " + root + "/file.txt"},
      {"relative/path", "Not a full path: relative/path"},
  };
  for (const auto& b : bad) {
    auto failed = list_folders(b.path, std::nullopt);
    ASSERT_FALSE(failed) << b.path;
    EXPECT_EQ(failed.error(), b.error);
  }
  // At "/" there is no parent, so "parent" is none.
  auto top = list_folders("/", std::nullopt);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->parent, std::nullopt);
}

}  // namespace
}  // namespace ibis::files
