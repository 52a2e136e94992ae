#include "bridge/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace ibis::bridge {

struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle_changed;  // a task ended
  std::deque<std::pair<std::uint64_t, std::function<void()>>> tasks;
  std::uint64_t next_id = 0;
  unsigned idle = 0;
  unsigned running = 0;
  unsigned keep_idle = 4;
  bool stopping = false;
};

namespace {

void work(const std::shared_ptr<WorkerPool::State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->tasks.empty()) {
      auto task = std::move(state->tasks.front().second);
      state->tasks.pop_front();
      ++state->running;
      lock.unlock();
      task();
      task = nullptr;  // what the task holds goes before it counts as ended
      lock.lock();
      --state->running;
      state->idle_changed.notify_all();
      continue;
    }
    if (state->stopping) return;
    ++state->idle;
    const bool woke = state->wake.wait_for(lock, std::chrono::seconds(30), [&] {
      return state->stopping || !state->tasks.empty();
    });
    --state->idle;
    if (!woke && state->idle >= state->keep_idle) return;
  }
}

}  // namespace

WorkerPool::WorkerPool(unsigned keep_idle) : state_(std::make_shared<State>()) {
  state_->keep_idle = keep_idle;
}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
}

Result<void> WorkerPool::submit(std::function<void()> task) {
  bool spawn = false;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->next_id++;
    state_->tasks.emplace_back(id, std::move(task));
    // Every queued task needs an idle worker of its own; otherwise add one.
    if (state_->idle < state_->tasks.size()) spawn = true;
    else state_->wake.notify_one();
  }
  if (!spawn) return {};
  try {
    // Workers share the state, so they outlive the pool safely; they end when it stops.
    std::thread([s = state_] { work(s); }).detach();
  } catch (const std::system_error& e) {
    // No worker for it: take the task back, unless a worker that came free has picked it up.
    std::function<void()> dropped;  // released outside the lock
    {
      std::lock_guard lock(state_->mutex);
      const auto it = std::find_if(state_->tasks.begin(), state_->tasks.end(),
                                   [id](const auto& queued) { return queued.first == id; });
      if (it == state_->tasks.end()) return {};
      dropped = std::move(it->second);
      state_->tasks.erase(it);
    }
    return fail(std::string("Cannot start a worker thread: ") + e.what());
  }
  return {};
}

bool WorkerPool::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->idle_changed.wait_for(lock, limit, [&] { return state_->tasks.empty() && state_->running == 0; });
}

}  // namespace ibis::bridge
