#include "shell/main_queue.h"

#include <algorithm>

#include "shell/envelope.h"

namespace ibis::shell {

std::shared_ptr<MainQueue> MainQueue::create(Drain drain, Wake wake) {
  return std::shared_ptr<MainQueue>(new MainQueue(std::move(drain), std::move(wake)));
}

MainQueue::MainQueue(Drain drain, Wake wake) : drain_(std::move(drain)), wake_(std::move(wake)) {}

MainQueue::~MainQueue() = default;

void MainQueue::post(QueueItem item) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (item.kind == QueueItem::Kind::Deliver) backlog_ += item.text.size();
    items_.push_back(std::move(item));
    if (scheduled_) return;
    scheduled_ = true;
  }
  wake_(shared_from_this());
}

void MainQueue::drain_now() {
  std::vector<QueueItem> items;
  {
    std::lock_guard lock(mutex_);
    items.swap(items_);
    scheduled_ = false;
    if (closed_) return;
  }
  std::size_t drained = 0;
  for (const auto& item : items)
    if (item.kind == QueueItem::Kind::Deliver) drained += item.text.size();
  if (drain_) drain_(items);
  // What the drain handed on is gone; what it holds it has counted again.
  release(drained);
}

void MainQueue::close() {
  std::vector<QueueItem> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(items_);
  }
  room_.notify_all();
  drain_ = nullptr;
}

void MainQueue::wait_for_room() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return closed_ || backlog_ <= kBacklogLimit; });
}

void MainQueue::hold(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  backlog_ += bytes;
}

void MainQueue::release(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    backlog_ -= std::min(bytes, backlog_);
    if (backlog_ > kBacklogLimit) return;
  }
  room_.notify_all();
}

std::size_t MainQueue::backlog() const {
  std::lock_guard lock(mutex_);
  return backlog_;
}

QueueItem deliver(std::uint64_t key, std::string envelope) {
  QueueItem item;
  item.kind = QueueItem::Kind::Deliver;
  item.key = key;
  item.text = std::move(envelope);
  return item;
}

QueueItem run_on_main(std::function<void()> work) {
  QueueItem item;
  item.kind = QueueItem::Kind::Run;
  item.run = std::move(work);
  return item;
}

void QueueSink::message(std::uint64_t index, std::string json) {
  if (auto q = queue_.lock()) q->post(deliver(page_, channel_message(channel_, index, json)));
}

void QueueSink::wait_for_room() {
  if (auto q = queue_.lock()) q->wait_for_room();
}

void QueueSink::end(std::uint64_t count) {
  if (auto q = queue_.lock()) q->post(deliver(page_, channel_end(channel_, count)));
}

}  // namespace ibis::shell
