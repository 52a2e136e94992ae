#pragma once
// Runs task commands. A sign-in blocks a worker for minutes and clones or terminals run long, so the
// pool never makes a task wait for a busy worker: it grows a thread whenever none is idle and lets
// surplus idle threads go after a while.
#include <chrono>
#include <functional>
#include <memory>

#include "base/result.h"

namespace ibis::bridge {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned keep_idle = 4);
  ~WorkerPool();  // does not wait for running tasks; idle workers end
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task. Fails with the system's text (and drops the task unrun) when it needed a
  // new worker thread and none could be started.
  Result<void> submit(std::function<void()> task);

  // Waits until no task is queued or running, or until `limit` has passed: true when idle.
  bool wait_idle(std::chrono::milliseconds limit);

  struct State;  // shared with the worker threads

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ibis::bridge
