#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/linux/child_env.h"
#include "platform/pty.h"

namespace ibis::platform {

namespace {

// After stop(), a reader still gets this much of what is waiting, so a program that keeps writing
// cannot hold it forever.
constexpr std::size_t kDrainLimit = 1u << 20;

Failure system_failure(int error) { return fail(std::strerror(error)); }

// Only async-signal-safe calls from here on: the child of a threaded process.
[[noreturn]] void child_fails(int report_fd) {
  const int error = errno;
  ssize_t n;
  do {
    n = ::write(report_fd, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::_exit(127);
}

[[noreturn]] void run_child(int report_fd, const char* program, char* const* argv, char* const* envp,
                            const char* folder) {
  // Default dispositions and an empty mask, whatever the host set for itself (it ignores SIGPIPE).
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &defaults, nullptr);

  // Only the terminal and the report pipe (closed by exec) stay open.
  const auto report = static_cast<unsigned>(report_fd);
  if (report > 3) ::close_range(3, report - 1, 0);
  ::close_range(report + 1, ~0u, 0);

  // The terminal carries UTF-8 both ways, so line editing must treat it as such.
  struct termios modes {};
  if (::tcgetattr(0, &modes) == 0) {
    modes.c_iflag |= IUTF8;
    ::tcsetattr(0, TCSANOW, &modes);
  }

  if (::chdir(folder) != 0) child_fails(report_fd);
  ::execve(program, argv, envp);
  child_fails(report_fd);
}

}  // namespace

PtyMaster::PtyMaster(Fd master, Fd wake) : master_(std::move(master)), wake_(std::move(wake)) {}

Result<std::size_t> PtyMaster::read(char* buffer, std::size_t size) {
  while (true) {
    if (stopped_.load()) {
      // Hand out what is already waiting (the kernel pushes pending output first), then end.
      if (drained_.load() >= kDrainLimit) return std::size_t{0};
      const ssize_t n = ::read(master_.get(), buffer, size);
      if (n > 0) {
        drained_ += static_cast<std::size_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (n < 0 && errno == EINTR) continue;
      return std::size_t{0};
    }
    pollfd fds[2] = {{master_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (fds[1].revents != 0) continue;  // stopped
    if (fds[0].revents & POLLNVAL) return system_failure(EBADF);
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(master_.get(), buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return std::size_t{0};
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == EIO) return std::size_t{0};  // every slave side is closed
    return system_failure(errno);
  }
}

Result<void> PtyMaster::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopped_.load()) return fail("The terminal is closed");
    const ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd fds[2] = {{master_.get(), POLLOUT, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return system_failure(errno);
      continue;
    }
    return system_failure(n < 0 ? errno : EIO);
  }
  return {};
}

Result<void> PtyMaster::resize(std::uint16_t cols, std::uint16_t rows) {
  winsize size{};
  size.ws_col = cols;
  size.ws_row = rows;
  if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0) return system_failure(errno);
  return {};
}

void PtyMaster::stop() {
  if (stopped_.exchange(true)) return;
  const std::uint64_t one = 1;
  ssize_t n;
  do {
    n = ::write(wake_.get(), &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

void PtyProcess::wait() {
  // Wait without collecting, so terminate() can still tell the process is ours.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  if (collected_) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  collected_ = true;
}

void PtyProcess::terminate() {
  std::lock_guard lock(mutex_);
  if (collected_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);  // in case it left its group
}

namespace {

std::string login_shell_path() {
  if (const char* shell = std::getenv("SHELL"); shell && is_executable_file(shell)) return shell;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384u, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_shell && is_executable_file(found->pw_shell))
    return found->pw_shell;
  return "/bin/sh";
}

}  // namespace

ShellCommand user_shell() {
  ShellCommand shell;
  shell.program = login_shell_path();
  // A leading '-' in the program name is how every shell is told it is a login shell.
  shell.argv = {"-" + std::filesystem::path(shell.program).filename().string(), "-i"};
  return shell;
}

Result<Pty> spawn_in_pty(const PtySpec& launch) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> argv_store = launch.argv;
  if (argv_store.empty()) argv_store.push_back(launch.program);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  const ChildEnv env(launch.env);

  const std::string folder = launch.folder.string();

  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return system_failure(errno);

  // The child reports a failed chdir or exec here; a clean exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return system_failure(errno);
  Fd report_read(report[0]);
  Fd report_write(report[1]);

  winsize size{};
  size.ws_col = launch.cols;
  size.ws_row = launch.rows;
  int master_fd = -1;
  const pid_t pid = ::forkpty(&master_fd, nullptr, nullptr, &size);
  if (pid < 0) return system_failure(errno);
  if (pid == 0) run_child(report_write.get(), launch.program.c_str(), argv.data(), env.envp(), folder.c_str());

  Fd master(master_fd);
  report_write.reset();
  auto process = std::make_shared<PtyProcess>(pid);
  ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);

  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(report_read.get(), &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    process->wait();
    return system_failure(child_error);
  }
  return Pty{std::make_shared<PtyMaster>(std::move(master), std::move(wake)), std::move(process)};
}

}  // namespace ibis::platform
