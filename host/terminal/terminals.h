#pragma once
// The process's open terminal sessions by id. Each session is a shell on its own pseudo-terminal
// with three threads: a writer (input queue -> terminal), a reader (terminal -> output channel, one
// JSON byte array per read) and a waiter that, once the shell has ended, removes the session's
// entry and sends [] exactly once. The registry's lock covers map operations only, never terminal
// I/O, so write, resize and close never block.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "bridge/channel.h"
#include "base/result.h"

namespace ibis::terminal {

// The waiter of one running session.
class Session {
 public:
  explicit Session(std::thread waiter) : waiter_(std::move(waiter)) {}
  Session(Session&&) = default;
  Session& operator=(Session&&) = delete;
  ~Session() { wait(); }

  // Returns once the shell has ended, every thread of the session is done and [] has been sent.
  void wait() {
    if (waiter_.joinable()) waiter_.join();
  }

 private:
  std::thread waiter_;
};

class Terminals {
 public:
  Terminals();
  ~Terminals();
  Terminals(const Terminals&) = delete;
  Terminals& operator=(const Terminals&) = delete;

  // Starts the user's shell in `cwd` on a terminal of `cols` x `rows` and registers it under `id`,
  // replacing (and so releasing) a session registered under the same id. Fails with the system's
  // text when the terminal or the shell cannot be started; nothing is registered then.
  Result<Session> open(std::uint32_t id, const std::filesystem::path& cwd, std::uint16_t cols, std::uint16_t rows,
                       std::shared_ptr<bridge::Channel> output);
  // Queues the bytes for the shell. Unknown ids are ignored.
  void write(std::uint32_t id, std::string_view data);
  // Unknown ids are ignored; a failed resize is the system's text.
  Result<void> resize(std::uint32_t id, std::uint16_t cols, std::uint16_t rows);
  // Removes the session and kills its shell; its waiter still sends []. Unknown ids are ignored.
  void close(std::uint32_t id);

  // Closes every session, as close() does for one.
  void close_all();

  bool contains(std::uint32_t id) const;
  std::size_t size() const;

  struct Registry;  // shared with the sessions' waiters

 private:
  std::shared_ptr<Registry> registry_;
};

}  // namespace ibis::terminal
