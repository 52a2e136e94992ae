#include "files/watch.h"

namespace ibis::files {

bool counts(std::string_view path, bool own_git_running) {
  if (path.ends_with(".lock")) return false;
  if (path != ".git" && !path.starts_with(".git/")) return true;
  const std::string_view inner = path.size() > 5 ? path.substr(5) : std::string_view();
  for (const std::string_view quiet : {"objects", "lfs", "refs/ibis-git", "logs/refs/ibis-git"})
    if (inner == quiet || (inner.starts_with(quiet) && inner.size() > quiet.size() && inner[quiet.size()] == '/'))
      return false;
  return !own_git_running;
}

std::vector<std::string> unwatched_folders() {
  return {".git/objects", ".git/lfs", ".git/refs/ibis-git", ".git/logs/refs/ibis-git"};
}

void OwnRuns::begin(const std::string& repo) {
  std::lock_guard lock(mutex_);
  ++repos_[repo].running;
}

void OwnRuns::end(const std::string& repo) {
  std::lock_guard lock(mutex_);
  auto& e = repos_[repo];
  if (e.running > 0) --e.running;
  e.ended = Clock::now();
}

bool OwnRuns::active(const std::string& repo, Clock::duration grace) const {
  std::lock_guard lock(mutex_);
  const auto it = repos_.find(repo);
  if (it == repos_.end()) return false;
  return it->second.running > 0 || Clock::now() - it->second.ended < grace;
}

RepoWatch::RepoWatch(std::string repo, std::shared_ptr<OwnRuns> own, std::shared_ptr<bridge::Channel> channel,
                     DebounceTimes times)
    : repo_(std::move(repo)), own_(std::move(own)), channel_(std::move(channel)), times_(times) {}

void RepoWatch::take(const std::vector<platform::WatchEvent>& events) {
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
    if (!pending_) first_ = now;
    pending_ = true;
    last_ = now;
  }
  if (gone) gone_ = true;
  wake_.notify_all();
}

void RepoWatch::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closed_) return;
    if (gone_) {
      lock.unlock();
      channel_->send_json(R"({"kind":"gone"})");
      return;
    }
    if (!pending_) {
      wake_.wait(lock);
      continue;
    }
    const auto due = std::min(last_ + times_.quiet, first_ + times_.longest);
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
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

void Watches::add(std::uint32_t id, const std::shared_ptr<RepoWatch>& watch) {
  std::shared_ptr<RepoWatch> old;
  {
    std::lock_guard lock(mutex_);
    auto& slot = open_[id];
    old = std::exchange(slot, watch);
  }
  if (old) old->close();
}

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

void Watches::close_all() {
  std::map<std::uint32_t, std::shared_ptr<RepoWatch>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(open_);
  }
  for (auto& [id, w] : all) w->close();
}

}  // namespace ibis::files
