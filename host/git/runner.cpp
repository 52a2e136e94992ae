#include "git/runner.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/text.h"
#include "platform/process.h"

namespace ibis::git {

namespace {

constexpr std::size_t kStderrChunk = 4096;

// Reads a descriptor to its end.
void read_all(int fd, std::string& out) {
  // A fixed buffer appended from: growing the string by resize would zero-fill (and fault in)
  // pages for every read.
  static constexpr std::size_t kChunk = 1u << 16;
  auto buf = std::make_unique<char[]>(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd, buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    out.append(buf.get(), static_cast<std::size_t>(n));
  }
}

void write_all(platform::Fd fd, std::string data) {
  // A child that exits early closes the pipe; the write error is expected and ignored.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

Command base_git_command(const std::filesystem::path& folder) {
  Command c;
  c.program = "git";
  c.folder = folder;
  c.in_folder = true;
  c.env = {{"GIT_TERMINAL_PROMPT", "0"},
           {"GIT_EDITOR", "true"},
           {"LC_ALL", "C"},
           {"GIT_LITERAL_PATHSPECS", "1"}};
  c.args = {"-c", "core.quotepath=false", "-c", "color.ui=false"};
  return c;
}

void SegmentSplitter::feed(std::string_view bytes, const Sink& sink) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    if (pending_.empty()) {
      sink(bytes.substr(start, i - start), c == '\n');
    } else {
      pending_.append(bytes.substr(start, i - start));
      sink(pending_, c == '\n');
      pending_.clear();
    }
    start = i + 1;
  }
  pending_.append(bytes.substr(start));
}

void SegmentSplitter::finish(const Sink& sink) {
  if (pending_.empty()) return;
  sink(pending_, true);
  pending_.clear();
}

bool keep_stderr_line(std::string_view trimmed, bool ended_by_lf) {
  return ended_by_lf && !trimmed.empty() && trimmed.find("% (") == std::string_view::npos &&
         !text::ends_with(trimmed, ", done.");
}

Result<CapturedOutput> run_captured(const Command& command, const std::optional<std::string>& input,
                                    const SegmentHandler& on_segment) {
  platform::ProcessSpec launch;
  launch.program = command.program;
  launch.args = command.args;
  if (command.in_folder || !command.folder.empty()) launch.folder = command.folder;
  launch.env = command.env;
  launch.pipe_stdin = input.has_value();
  auto started = platform::spawn(launch);
  if (!started) return fail("Cannot run " + command.program + ": " + started.error());
  platform::ChildProcess child = std::move(*started);

  if (input) std::thread(write_all, std::move(child.stdin_fd()), *input).detach();

  CapturedOutput result;
  std::thread out_reader([fd = child.stdout_fd().get(), &result] { read_all(fd, result.out); });

  SegmentSplitter splitter;
  const auto handle = [&](std::string_view segment, bool ended_by_lf) {
    const std::string decoded = text::lossy_utf8(segment);
    const std::string_view trimmed = text::trim(decoded);
    if (trimmed.empty()) return;
    if (on_segment) on_segment(trimmed, ended_by_lf);
    if (keep_stderr_line(trimmed, ended_by_lf)) {
      result.err.append(trimmed);
      result.err.push_back('\n');
    }
  };
  char buf[kStderrChunk];
  const int err_fd = child.stderr_fd().get();
  for (;;) {
    const ssize_t n = ::read(err_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)), handle);
  }
  splitter.finish(handle);

  result.status = child.wait();
  out_reader.join();
  return result;
}

std::string git_error_text(const CapturedOutput& output) {
  const std::string err = text::lossy_utf8(output.err);
  const std::string_view e = text::trim(err);
  if (!e.empty()) return std::string(e);
  const std::string out = text::lossy_utf8(output.out);
  return std::string(text::trim(out));
}

Result<std::string> run_git(const std::filesystem::path& folder, std::vector<std::string> args) {
  Command c = base_git_command(folder);
  c.args.insert(c.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  auto r = run_captured(c);
  if (!r) return r.failure();
  if (r->status != 0) return fail(git_error_text(*r));
  return std::move(r->out);
}

Result<std::string> run_git_diff(const std::filesystem::path& folder, std::vector<std::string> args) {
  Command c = base_git_command(folder);
  c.args.insert(c.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  auto r = run_captured(c);
  if (!r) return r.failure();
  if (r->status != 0 && r->status != 1) return fail(git_error_text(*r));
  if (r->out.size() > kDiffLimit) r->out.resize(kDiffLimit);
  return std::move(r->out);
}

void add_network_auth(Command& command, const NetworkAuth& auth) {
  if (!std::getenv("GIT_SSH_COMMAND")) command.env.emplace_back("GIT_SSH_COMMAND", std::string(kBatchSsh));
  if (!auth.read_token) return;
  auto token = auth.read_token();
  if (!token) return;
  command.env.emplace_back("ZEVODAV_TOKEN", *token);
  const std::string key = "credential." + auth.github_origin + ".helper=";
  command.args.insert(command.args.end(),
                      {"-c", key, "-c",
                       key + "!f() { test \"$1\" = get && echo username=x-access-token && echo "
                             "password=$ZEVODAV_TOKEN; }; f"});
}

}  // namespace ibis::git
