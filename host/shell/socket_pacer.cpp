#include "shell/socket_pacer.h"

#include <utility>

namespace ibis::shell {

void SocketPacer::write(std::string batch, Step& step) {
  in_flight_.push_back(batch.size());
  in_flight_bytes_ += batch.size();
  step.send.push_back(std::move(batch));
}

SocketPacer::Step SocketPacer::offer(const std::string& batch) {
  Step step;
  if (batch.empty()) return step;
  if (waiting_.empty() && in_flight_bytes_ < limit_) {
    step.hold = batch.size();
    write(batch, step);
    return step;
  }
  const std::size_t before = waiting_.size();
  if (waiting_.empty()) {
    waiting_ = batch;
  } else {
    // [a,b] and [c] make [a,b,c].
    waiting_.back() = ',';
    waiting_.append(batch, 1);
  }
  // Held as it stands in waiting_ (a merge is a byte shorter than its parts), so what is released
  // later is exactly what was held.
  step.hold = waiting_.size() - before;
  return step;
}

SocketPacer::Step SocketPacer::taken() {
  Step step;
  if (in_flight_.empty()) return step;
  step.release = in_flight_.front();
  in_flight_bytes_ -= in_flight_.front();
  in_flight_.pop_front();
  // What waited was held already; it stays held while it is on its way.
  if (!waiting_.empty() && in_flight_bytes_ < limit_) write(std::exchange(waiting_, {}), step);
  return step;
}

std::size_t SocketPacer::close() {
  const std::size_t pending = in_flight_bytes_ + waiting_.size();
  in_flight_.clear();
  in_flight_bytes_ = 0;
  waiting_.clear();
  return pending;
}

}  // namespace ibis::shell
