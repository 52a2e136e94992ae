#pragma once
// Keeping open repositories' tabs current: which changes count, which git runs are the app's own,
// and the debounce that turns a burst of changes into one refresh.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/channel.h"
#include "platform/watcher.h"

namespace ibis::files {

using Clock = std::chrono::steady_clock;

// A change at `path` (relative to the repository root, forward slashes) asks for a refresh? Never
// for object-store and LFS churn, lock files or the app's undo snapshots; changes inside .git not
// while an action of the app writes there (the page refreshes after it anyway).
bool counts(std::string_view path, bool own_git_running);

// Folders the watcher leaves alone: they only ever hold what `counts` ignores.
std::vector<std::string> unwatched_folders();

// Where `.git` is a file, the git data watched outside the working tree: the real git dir, and for
// a linked worktree the shared folder the main repository keeps its refs in.
enum class GitArea { GitDir, Shared };

// The folders the watch of such an area leaves alone (relative to the area).
std::vector<std::string> unwatched_folders(GitArea area);

// An area's events as if they came from `.git/` inside the working tree, so that `counts` judges
// them alike; of the shared folder only what names branches, tags and remotes is kept. The area
// going away is a change (the tab finds out what became of it), not the repository's end.
std::vector<platform::WatchEvent> as_dot_git(GitArea area, std::vector<platform::WatchEvent> events);

// The system watches of one repository: its working tree and, where `.git` is a file, its git
// data outside it. Events come relative to the working tree.
struct RepoFolderWatch {
  std::vector<std::unique_ptr<platform::FolderWatch>> watches;
  std::size_t folders() const;
};

// Fails when the working tree cannot be watched; an area outside it that cannot be is left out.
Result<RepoFolderWatch> watch_repo(const std::filesystem::path& root, const platform::WatchCallback& on_events);

// The repositories where the app's own git is running now, or stopped running just now.
class OwnRuns {
 public:
  void begin(const std::string& repo);
  void end(const std::string& repo);
  // Running, or ended less than `grace` ago (its last writes may still be on their way).
  bool active(const std::string& repo, Clock::duration grace = std::chrono::milliseconds(300)) const;

 private:
  struct Entry {
    int running = 0;
    Clock::time_point ended{};
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> repos_;
};

struct DebounceTimes {
  Clock::duration quiet = std::chrono::milliseconds(300);  // after the last change
  Clock::duration longest = std::chrono::seconds(2);       // a change that keeps going still refreshes
};

// One repository's watch: takes the watcher's batches, sends {"kind":"changed"} on the channel
// once the changes have been quiet for a while, {"kind":"gone"} when the folder goes away.
class RepoWatch {
 public:
  RepoWatch(std::string repo, std::shared_ptr<OwnRuns> own, std::shared_ptr<bridge::Channel> channel,
            DebounceTimes times = {});

  // The watcher's callback.
  void take(const std::vector<platform::WatchEvent>& events);
  // Sends what comes until close() or the folder goes away.
  void serve();
  void close();
  // A refresh is waiting for the changes to go quiet.
  bool pending() const;

 private:
  const std::string repo_;
  const std::shared_ptr<OwnRuns> own_;
  const std::shared_ptr<bridge::Channel> channel_;
  const DebounceTimes times_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool gone_ = false;
  bool closed_ = false;
  Clock::time_point first_{};
  Clock::time_point last_{};
};

// The open watches by the page's id; a new watch under an id in use replaces the old one (a page
// that reloaded starts its ids again).
class Watches {
 public:
  void add(std::uint32_t id, const std::shared_ptr<RepoWatch>& watch);
  void remove(std::uint32_t id, const RepoWatch* watch);
  void close(std::uint32_t id);
  void close_all();

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<RepoWatch>> open_;
};

}  // namespace ibis::files
