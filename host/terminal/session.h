#pragma once
// The parts of one terminal session: its input queue, the shell command, the output encoding and
// the bodies of its reader and writer threads.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/channel.h"
#include "platform/pty.h"

namespace ibis::terminal {

// Output blocks are at most this long.
constexpr std::size_t kBlockSize = 8192;

// Blocks of input on their way to the shell: pushed by the commands, taken by the writer thread.
// Unbounded; pushing never waits. Once closed, pushes are dropped and take() ends.
class InputQueue {
 public:
  void push(std::string block);
  // The next block, waiting for one; nothing once the queue is closed.
  std::optional<std::string> take();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> blocks_;
  bool closed_ = false;
};

// The bytes as a JSON array of their values: ESC [ m -> [27,91,109].
std::string byte_array_json(std::string_view bytes);

// The user's shell in `cwd`, with the terminal type set.
platform::PtySpec shell_command(const platform::ShellCommand& shell, const std::filesystem::path& cwd,
                                std::uint16_t cols, std::uint16_t rows);

// Reader thread: sends every block read as soon as the read returns, reading the next one once the
// channel has room for it; stops at the end of the stream or on a read error, sending nothing more.
void forward_output(platform::PtyMaster& master, bridge::Channel& output);

// Writer thread: writes each queued block in order; stops when the queue is closed or a write
// fails, then closes the queue so later input is dropped.
void forward_input(InputQueue& input, platform::PtyMaster& master);

}  // namespace ibis::terminal
