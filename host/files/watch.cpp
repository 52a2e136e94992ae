/*
 * Decides which changed paths in a repository ask the page to refresh, and watches the repository
 * for them. `watch_repo` combines a watch on the working tree with watches on a git dir and a
 * shared folder that live outside it. Its relays rewrite those events as ".git/..." paths so
 * `counts` can judge them all alike. `OwnRuns` tracks, per repository, the git runs the host
 * itself has going, plus a grace time after each one ends. `RepoWatch::take` feeds batches through
 * `counts` with that flag, and `serve`, on its own thread, sends one debounced "changed" or a
 * final "gone" over the channel until `close`. `Watches` keeps one `RepoWatch` per id, closing any
 * watch it replaces or drops.
 */
#include "files/watch.h"

#include "files/git_folders.h"

namespace ibis::files {

// For example, ".git/refs/ibis-gitx" gives inner "refs/ibis-gitx". It starts with "refs/ibis-git",
// but the next character is 'x', not '/', so it is not quiet and counts unless our own git is
// running.
bool counts(std::string_view path, bool own_git_running) {
  if (path.ends_with(".lock")) return false;
  if (path != ".git" && !path.starts_with(".git/")) return true;
  // For ".git" itself, `inner` is empty and matches no quiet folder.
  const std::string_view inner = path.size() > 5 ? path.substr(5) : std::string_view();
  for (const std::string_view quiet : {"objects", "lfs", "refs/ibis-git", "logs/refs/ibis-git"})
    if (inner == quiet || (inner.starts_with(quiet) && inner.size() > quiet.size() && inner[quiet.size()] == '/'))
      return false;
  // The remaining git data counts only while our own git is not writing it.
  return !own_git_running;
}

std::vector<std::string> unwatched_folders() {
  return {".git/objects", ".git/lfs", ".git/refs/ibis-git", ".git/logs/refs/ibis-git"};
}

// These paths are relative to the git dir or the shared folder, unlike the ".git/..." paths above.
std::vector<std::string> unwatched_folders(GitArea area) {
  if (area == GitArea::GitDir) return {"objects", "lfs", "modules", "refs/ibis-git", "logs/refs/ibis-git"};
  // The shared folder's own worktree folders are the other worktrees' (ours is the git dir).
  return {"objects", "lfs", "modules", "worktrees", "logs", "hooks", "rr-cache", "refs/ibis-git"};
}

// Turns events from a watch on an outside git folder into ".git/..." paths. A root-gone or empty
// event becomes ".git" alone, and the root-gone flag is dropped.
std::vector<platform::WatchEvent> as_dot_git(GitArea area, std::vector<platform::WatchEvent> events) {
  std::vector<platform::WatchEvent> out;
  out.reserve(events.size());
  for (auto& e : events) {
    if (e.root_gone || e.path.empty()) {
      out.push_back({".git", false});
      continue;
    }
    // From the shared folder, only refs, packed-refs, config and info/exclude pass. Its HEAD,
    // index and logs belong to the main worktree.
    if (area == GitArea::Shared && e.path != "packed-refs" && e.path != "config" && e.path != "info/exclude" &&
        !e.path.starts_with("refs/"))
      continue;
    out.push_back({".git/" + e.path, false});
  }
  return out;
}

// The total number of folders watched across the working tree and any outside git folders.
std::size_t RepoFolderWatch::folders() const {
  std::size_t n = 0;
  for (const auto& w : watches) n += w->folders();
  return n;
}

// Only a failure to watch the working tree fails the whole call. A repository whose `.git` is a
// folder gets just that one watch.
Result<RepoFolderWatch> watch_repo(const std::filesystem::path& root, const platform::WatchCallback& on_events) {
  RepoFolderWatch repo;
  platform::WatchOptions options;
  options.skip = unwatched_folders();
  auto tree = platform::watch_folder(root, options, on_events);
  if (!tree) return tree.failure();
  repo.watches.push_back(std::move(*tree));
  const auto outside = outside_git_folders(root);
  if (!outside) return repo;
  const auto add = [&](const std::filesystem::path& folder, GitArea area) {
    platform::WatchOptions area_options;
    area_options.skip = unwatched_folders(area);
    // `on_events` is captured by copy, so the relay keeps its own callback. Batches that the
    // Shared filter empties are not passed on.
    const auto relay = [area, on_events](std::vector<platform::WatchEvent> events) {
      auto seen = as_dot_git(area, std::move(events));
      if (!seen.empty()) on_events(std::move(seen));
    };
    auto watch = platform::watch_folder(folder, area_options, relay);
    // The working tree's own watch still serves; a refresh on focus covers the rest.
    if (watch) repo.watches.push_back(std::move(*watch));
  };
  add(outside->git_dir, GitArea::GitDir);
  // The shared folder gets its own watch only when `commondir` named a different folder.
  if (outside->common_dir != outside->git_dir) add(outside->common_dir, GitArea::Shared);
  return repo;
}

void OwnRuns::begin(const std::string& repo) {
  std::lock_guard lock(mutex_);
  // The count allows runs to overlap in one repository.
  ++repos_[repo].running;
}

void OwnRuns::end(const std::string& repo) {
  std::lock_guard lock(mutex_);
  auto& e = repos_[repo];
  // `running` is never taken below zero. `ended` is stamped at every end, so the repository stays
  // active for `grace` after its last run finishes.
  if (e.running > 0) --e.running;
  e.ended = Clock::now();
}

bool OwnRuns::active(const std::string& repo, Clock::duration grace) const {
  std::lock_guard lock(mutex_);
  const auto it = repos_.find(repo);
  if (it == repos_.end()) return false;
  // A repository never begun is never active.
  return it->second.running > 0 || Clock::now() - it->second.ended < grace;
}

RepoWatch::RepoWatch(std::string repo, std::shared_ptr<OwnRuns> own, std::shared_ptr<bridge::Channel> channel,
                     DebounceTimes times)
    : repo_(std::move(repo)), own_(std::move(own)), channel_(std::move(channel)), times_(times) {}

void RepoWatch::take(const std::vector<platform::WatchEvent>& events) {
  // Read once per batch and before taking the lock, so every event in the batch is judged with the
  // same flag.
  const bool own = own_->active(repo_);
  bool gone = false;
  bool changed = false;
  for (const auto& e : events) {
    if (e.root_gone) gone = true;
    else if (counts(e.path, own)) changed = true;
  }
  if (!gone && !changed) return;
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  if (changed) {
    // `first_` is set only at the start of a burst, so the longest wait counts from the first
    // change, while `last_` moves on with each batch.
    if (!pending_) first_ = now;
    pending_ = true;
    last_ = now;
  }
  if (gone) gone_ = true;
  wake_.notify_all();
}

// Runs on its own thread until `close` or a gone root. When the root is gone, "gone" is sent even
// if a change is also pending, and the loop ends.
void RepoWatch::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closed_) return;
    if (gone_) {
      // The lock is released before sending, so `take` and `close` are not blocked by the channel.
      lock.unlock();
      channel_->send_json(R"({"kind":"gone"})");
      return;
    }
    if (!pending_) {
      wake_.wait(lock);
      continue;
    }
    // The send is due after a quiet spell or at the longest wait, whichever comes first. With 20
    // ms and 5 s, batches every 10 ms still send once, 5 s after the first.
    const auto due = std::min(last_ + times_.quiet, first_ + times_.longest);
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    // Cleared before the send, so a change that arrives during the send starts a new burst instead
    // of being lost.
    pending_ = false;
    lock.unlock();
    channel_->send_json(R"({"kind":"changed"})");
    lock.lock();
  }
}

bool RepoWatch::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void RepoWatch::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  wake_.notify_all();
}

// Storing a new watch under an id closes the one it replaces. The close happens after the lock is
// released.
void Watches::add(std::uint32_t id, const std::shared_ptr<RepoWatch>& watch) {
  std::shared_ptr<RepoWatch> old;
  {
    std::lock_guard lock(mutex_);
    auto& slot = open_[id];
    old = std::exchange(slot, watch);
  }
  if (old) old->close();
}

// Erases only when the entry is still this exact watch, so a replaced watch removing itself late
// leaves its successor in place.
void Watches::remove(std::uint32_t id, const RepoWatch* watch) {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(id);
  if (it != open_.end() && it->second.get() == watch) open_.erase(it);
}

void Watches::close(std::uint32_t id) {
  std::shared_ptr<RepoWatch> watch;
  {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(id);
    if (it == open_.end()) return;
    watch = it->second;
    open_.erase(it);
  }
  watch->close();
}

// The map is emptied under the lock, and each watch is closed after the lock is released.
void Watches::close_all() {
  std::map<std::uint32_t, std::shared_ptr<RepoWatch>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(open_);
  }
  for (auto& [id, w] : all) w->close();
}

}  // namespace ibis::files
