#include "terminal/session.h"

#include <filesystem>

namespace ibis::terminal {

void InputQueue::push(std::string block) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    blocks_.push_back(std::move(block));
  }
  ready_.notify_one();
}

std::optional<std::string> InputQueue::take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return closed_ || !blocks_.empty(); });
  if (closed_) return std::nullopt;
  std::string block = std::move(blocks_.front());
  blocks_.pop_front();
  return block;
}

void InputQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    blocks_.clear();
  }
  ready_.notify_all();
}

std::string byte_array_json(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  bool first = true;
  for (const char c : bytes) {
    if (!first) out += ',';
    first = false;
    unsigned v = static_cast<unsigned char>(c);
    if (v >= 100) {
      out += static_cast<char>('0' + v / 100);
      v %= 100;
      out += static_cast<char>('0' + v / 10);
    } else if (v >= 10) {
      out += static_cast<char>('0' + v / 10);
    }
    out += static_cast<char>('0' + v % 10);
  }
  out += ']';
  return out;
}

platform::PtySpec shell_command(const platform::ShellCommand& shell, const std::filesystem::path& cwd,
                                std::uint16_t cols, std::uint16_t rows) {
  platform::PtySpec launch;
  launch.program = shell.program;
  launch.argv = shell.argv;
  launch.folder = cwd;
  launch.env = shell.env;
  launch.env.insert(launch.env.end(), {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}});
  launch.cols = cols;
  launch.rows = rows;
  return launch;
}

void forward_output(platform::PtyMaster& master, bridge::Channel& output) {
  std::string buffer(kBlockSize, '\0');
  while (true) {
    auto n = master.read(buffer.data(), buffer.size());
    if (!n || *n == 0) return;
    output.send_json(byte_array_json(std::string_view(buffer.data(), *n)));
    // A page that falls behind holds the next read, and so the shell, as any terminal does.
    output.wait_for_room();
  }
}

void forward_input(InputQueue& input, platform::PtyMaster& master) {
  while (auto block = input.take())
    if (!master.write_all(*block)) break;
  input.close();
}

}  // namespace ibis::terminal
