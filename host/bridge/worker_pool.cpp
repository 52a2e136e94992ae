#include "bridge/worker_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ibis::bridge {

struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  unsigned idle = 0;
  unsigned keep_idle = 4;
  bool stopping = false;
};

namespace {

void work(const std::shared_ptr<WorkerPool::State>& state);

}  // namespace

WorkerPool::WorkerPool(unsigned keep_idle) : state_(std::make_shared<State>()) {
  state_->keep_idle = keep_idle;
}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> task) {
  bool spawn = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    // Every queued task needs an idle worker of its own; otherwise add one.
    if (state_->idle < state_->tasks.size()) spawn = true;
    else state_->wake.notify_one();
  }
  if (spawn) {
    // Workers share the state, so they outlive the pool safely; they end when it stops.
    std::thread([s = state_] { work(s); }).detach();
  }
}

namespace {

void work(const std::shared_ptr<WorkerPool::State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->tasks.empty()) {
      auto task = std::move(state->tasks.front());
      state->tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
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

}  // namespace ibis::bridge
