#include "runner/runner.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/path.h"
#include "base/text.h"
#include "platform/process.h"

namespace ibis::runner {

namespace {

constexpr std::size_t kStderrChunk = 4096;

// Reads a pipe to its end, or up to `cap` bytes, handing each piece to `take`; then closes it.
// True when the cap cut it.
template <class Take>
bool read_all(platform::Fd& fd, std::optional<std::size_t> cap, Take&& take) {
  // A fixed buffer appended from: growing the string by resize would zero-fill (and fault in)
  // pages for every read.
  static constexpr std::size_t kChunk = 1u << 16;
  auto buf = std::make_unique<char[]>(kChunk);
  std::size_t seen = 0;
  while (const std::size_t n = platform::read_some(fd, buf.get(), kChunk)) {
    if (cap && seen + n > *cap) {
      take(std::string_view(buf.get(), *cap - seen));
      fd.reset();  // the writer now ends at its next write
      return true;
    }
    seen += n;
    take(std::string_view(buf.get(), n));
  }
  fd.reset();
  return false;
}

}  // namespace

void SegmentSplitter::feed(std::string_view bytes, const Sink& sink) {
  // Appends to the unfinished segment no further than the limit.
  const auto keep = [&](std::string_view piece) {
    if (pending_.size() < limit_) pending_.append(piece.substr(0, limit_ - pending_.size()));
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    if (pending_.empty()) {
      sink(bytes.substr(start, std::min(i - start, limit_)), c == '\n');
    } else {
      keep(bytes.substr(start, i - start));
      sink(pending_, c == '\n');
      pending_.clear();
    }
    start = i + 1;
  }
  keep(bytes.substr(start));
}

void SegmentSplitter::finish(const Sink& sink) {
  if (pending_.empty()) return;
  sink(pending_, true);
  pending_.clear();
}

void KeptLines::add(std::string_view line) {
  if (!head_full_ && head_.size() + line.size() + 1 <= half_) {
    head_.append(line);
    head_.push_back('\n');
    return;
  }
  head_full_ = true;
  line = line.substr(0, half_ > 0 ? half_ - 1 : 0);
  tail_.emplace_back(line);
  tail_size_ += line.size() + 1;
  // The oldest of the latest lines make room; they are the ones left out.
  while (tail_size_ > half_ && tail_.size() > 1) {
    tail_size_ -= tail_.front().size() + 1;
    tail_.pop_front();
    left_out_ = true;
  }
}

std::string KeptLines::text() const {
  std::string out = head_;
  if (left_out_) out.append("...\n");
  for (const auto& line : tail_) {
    out.append(line);
    out.push_back('\n');
  }
  return out;
}

bool keep_stderr_line(std::string_view trimmed, bool ended_by_lf) {
  return ended_by_lf && !trimmed.empty() && trimmed.find("% (") == std::string_view::npos &&
         !trimmed.ends_with(", done.");
}

namespace {

Result<platform::ChildProcess> start(const Command& command, bool pipe_stdin) {
  platform::ProcessSpec launch;
  launch.program = command.program;
  launch.args = command.args;
  if (command.in_folder || !command.folder.empty()) launch.folder = command.folder;
  launch.env = command.env;
  launch.pipe_stdin = pipe_stdin;
  launch.low_priority = command.low_priority;
  auto started = platform::spawn(launch);
  if (!started) {
    // The system only says that something is missing; a folder deleted or moved away is the
    // likely cause, and the one the user can act on.
    std::error_code ec;
    if (launch.folder && !launch.folder->empty() && !std::filesystem::exists(*launch.folder, ec) && !ec)
      return fail("Cannot run " + command.program + ": the folder " + path_text(*launch.folder) + " does not exist");
    return fail("Cannot run " + command.program + ": " + started.error());
  }
  return std::move(*started);
}

// Reads standard error to its end, cut into segments; each trimmed, non-empty one goes to
// `on_segment` (when set) and the kept ones into the returned text.
std::string drain_stderr(platform::Fd& fd, const SegmentHandler& on_segment) {
  SegmentSplitter splitter;
  KeptLines kept;
  const auto handle = [&](std::string_view segment, bool ended_by_lf) {
    const std::string decoded = text::lossy_utf8(segment);
    const std::string_view trimmed = text::trim(decoded);
    if (trimmed.empty()) return;
    if (on_segment) on_segment(trimmed, ended_by_lf);
    if (keep_stderr_line(trimmed, ended_by_lf)) kept.add(trimmed);
  };
  char buf[kStderrChunk];
  while (const std::size_t n = platform::read_some(fd, buf, sizeof buf)) splitter.feed(std::string_view(buf, n), handle);
  splitter.finish(handle);
  return kept.text();
}

}  // namespace

Result<CapturedOutput> run_captured(const Command& command, const Options& options) {
  auto started = start(command, options.input.has_value());
  if (!started) return started.failure();
  platform::ChildProcess child = std::move(*started);

  CapturedOutput result;
  std::thread out_reader;
  try {
    if (options.input) {
      // Not waited for: a child that never reads its input must not hold the run.
      std::thread([fd = std::move(child.stdin_fd()), data = *options.input]() mutable {
        platform::write_all(fd, data);
      }).detach();
    }
    out_reader = std::thread([&fd = child.stdout_fd(), &result, &options] {
      if (options.on_output) {
        result.cut = read_all(fd, options.output_cap, options.on_output);
      } else {
        result.cut = read_all(fd, options.output_cap, [&](std::string_view bytes) { result.out.append(bytes); });
      }
    });
  } catch (const std::system_error& e) {
    // No thread for a pipe: the child cannot be served, so it is stopped.
    child.kill();
    child.wait();
    return fail("Cannot run " + command.program + ": " + e.what());
  }

  // A cancel kills the child until this side is about to wait for it: after the wait its id may
  // belong to another process. Killing a child that already exited but was not waited for is
  // harmless.
  std::mutex kill_mutex;
  bool waiting = false;
  bool killed = false;
  CancelToken::Hook cancel_hook;
  if (options.cancel) {
    cancel_hook = options.cancel->on_cancel([&] {
      std::lock_guard lock(kill_mutex);
      if (waiting) return;
      child.kill();
      killed = true;
    });
  }

  result.err = drain_stderr(child.stderr_fd(), options.on_segment);

  {
    std::lock_guard lock(kill_mutex);
    waiting = true;
    result.cancelled = killed;
  }
  result.status = child.wait();
  result.signalled = child.ended_by_signal();
  out_reader.join();
  return result;
}

Result<std::unique_ptr<OutputStream>> open_stream(const Command& command) {
  auto started = start(command, false);
  if (!started) return started.failure();
  std::unique_ptr<OutputStream> stream(new OutputStream());
  stream->child_ = std::move(*started);
  try {
    stream->err_reader_ = std::thread([s = stream.get()] { s->err_ = drain_stderr(s->child_.stderr_fd(), {}); });
  } catch (const std::system_error& e) {
    // No thread for standard error: the program cannot be served, so it is stopped.
    stream->finish();
    return fail("Cannot run " + command.program + ": " + e.what());
  }
  return stream;
}

std::size_t OutputStream::read(char* buffer, std::size_t size) {
  auto& out = child_.stdout_fd();
  if (!out.valid()) return 0;
  return platform::read_some(out, buffer, size);
}

void OutputStream::kill() {
  std::lock_guard lock(kill_mutex_);
  // After the wait the id may belong to another process.
  if (waited_) return;
  child_.kill();
  killed_ = true;
}

CapturedOutput OutputStream::finish() {
  CapturedOutput result;
  if (finished_) return result;
  finished_ = true;
  // A program still writing ends at its next write instead of waiting for a reader.
  child_.stdout_fd().reset();
  if (!err_reader_.joinable()) kill();
  {
    std::lock_guard lock(kill_mutex_);
    waited_ = true;
    result.cancelled = killed_;
  }
  result.status = child_.wait();
  result.signalled = child_.ended_by_signal();
  if (err_reader_.joinable()) err_reader_.join();
  result.err = std::move(err_);
  return result;
}

OutputStream::~OutputStream() {
  if (finished_) return;
  kill();
  finish();
}

}  // namespace ibis::runner
