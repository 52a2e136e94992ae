#pragma once
// Back-pressure on a page's WebSocket, as the window has it. The page answers every batch with
// "taken" once its consumers have caught up with it (a terminal widget parsing a flood); batches go
// out only while what is unanswered stays below a limit, and the rest waits here, merged into one.
// Both stay counted in the main queue's backlog (the caller holds and releases what this says), so
// a terminal's reader waits while the page catches up instead of piling up output in the page.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace ibis::shell {

// What the page sends when it has taken a batch.
inline constexpr std::string_view kTakenMessage = "taken";

class SocketPacer {
 public:
  // Unanswered bytes beyond which batches wait. Generous, so a page (or a client) that answers
  // late still gets a command's messages at once; a flood fills it and then waits.
  static constexpr std::size_t kInFlightLimit = 128 * 1024;

  struct Step {
    std::vector<std::string> send;  // batches to write to the socket now, in order
    std::size_t hold = 0;           // bytes newly on their way (hold them in the backlog)
    std::size_t release = 0;        // bytes the page has taken (release them)
  };

  explicit SocketPacer(std::size_t limit = kInFlightLimit) : limit_(limit) {}

  // A batch (a JSON array of envelopes) for the page.
  Step offer(const std::string& batch);
  // The page has taken the oldest batch written; a stray answer changes nothing.
  Step taken();
  // The socket is gone: every byte still on its way, to release.
  std::size_t close();

  std::size_t in_flight() const { return in_flight_bytes_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  void write(std::string batch, Step& step);

  std::size_t limit_;
  std::deque<std::size_t> in_flight_;
  std::size_t in_flight_bytes_ = 0;
  std::string waiting_;
};

}  // namespace ibis::shell
