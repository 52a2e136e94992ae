#pragma once
// One ordered queue from any thread to the main loop, drained by one idle callback at a time, so
// channel messages, events and replies reach the page in the order they were posted. Items carry
// plain data only: nothing that needs the main thread is ever created or destroyed off it.
//
// The queue also counts the envelope bytes on their way to the page (posted, or held by a drain
// until the page has taken them), so that a fast producer (a terminal flooding its output) can
// wait for the page instead of piling up memory the page needs minutes to work through.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/channel.h"

namespace ibis::shell {

struct QueueItem {
  enum class Kind { Deliver, Reply, Run };
  Kind kind = Kind::Deliver;
  std::uint64_t key = 0;      // Deliver: the page (generation or socket); Reply: the call
  std::string text;           // Deliver: one envelope; Reply: the reply text or body
  bool ok = true;             // Reply: result or failure
  std::string counts;         // Reply: messages sent per channel, {"7":12}
  std::function<void()> run;  // Run: work for the main thread
};

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  using Drain = std::function<void(std::vector<QueueItem>&)>;
  // Asks the main thread to call drain_now() soon; called once per batch of posts. The window and
  // libsoup's server add an idle source to the GLib main loop (glib_queue.h); the socket server
  // wakes its own loop.
  using Wake = std::function<void(const std::shared_ptr<MainQueue>&)>;

  static std::shared_ptr<MainQueue> create(Drain drain, Wake wake);
  ~MainQueue();

  // Any thread. Dropped after close().
  void post(QueueItem item);
  // Main thread: hands everything posted so far to the drain.
  void drain_now();
  // Main thread: the drain is never called again and later posts are dropped.
  void close();

  // Envelope bytes may pile up to this much before wait_for_room() waits.
  static constexpr std::size_t kBacklogLimit = 512 * 1024;
  // Any thread but the main one: returns once the envelopes on their way to the page are within
  // the limit, or the queue is closed.
  void wait_for_room();
  // Main thread, inside the drain: envelopes of `bytes` that stay on their way (handed to the page
  // but not yet taken); release() them once the page has them or they are dropped.
  void hold(std::size_t bytes);
  void release(std::size_t bytes);
  std::size_t backlog() const;

 private:
  MainQueue(Drain drain, Wake wake);

  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::size_t backlog_ = 0;
  std::vector<QueueItem> items_;
  bool scheduled_ = false;
  bool closed_ = false;
  Drain drain_;  // main thread only
  Wake wake_;
};

// Helpers for the common items.
QueueItem deliver(std::uint64_t key, std::string envelope);
QueueItem run_on_main(std::function<void()> work);

// Channel messages for one page (a window generation or a browser's WebSocket), posted in order.
class QueueSink final : public bridge::ChannelSink {
 public:
  QueueSink(std::weak_ptr<MainQueue> queue, std::uint64_t page, std::uint64_t channel)
      : queue_(std::move(queue)), page_(page), channel_(channel) {}
  void message(std::uint64_t index, std::string json) override;
  void end(std::uint64_t count) override;
  void wait_for_room() override;

 private:
  std::weak_ptr<MainQueue> queue_;
  std::uint64_t page_;
  std::uint64_t channel_;
};

}  // namespace ibis::shell
