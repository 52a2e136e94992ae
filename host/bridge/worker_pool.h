#pragma once
// Runs task commands. A sign-in blocks a worker for minutes and clones or terminals run long, so the
// pool never makes a task wait for a busy worker: it grows a thread whenever none is idle and lets
// surplus idle threads go after a while.
#include <functional>
#include <memory>

namespace ibis::bridge {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned keep_idle = 4);
  ~WorkerPool();  // does not wait for running tasks
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

  struct State;  // shared with the worker threads

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ibis::bridge
