#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/files.h"
#include "platform/linux/child_env.h"
#include "platform/process.h"

namespace ibis::platform {

namespace {

constexpr int kLowPriority = 10;  // the nice value of background upkeep

Result<std::pair<Fd, Fd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  return std::pair<Fd, Fd>(Fd(fds[0]), Fd(fds[1]));
}

// Owns the posix_spawn helper objects.
struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

}  // namespace

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return std::filesystem::path(name);
    return std::nullopt;
  }
  if (auto exe = executable_path()) {
    auto candidate = exe->parent_path() / name;
    if (is_executable_file(candidate)) return candidate;
  }
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      signalled_(other.signalled_),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) wait();
    pid_ = std::exchange(other.pid_, -1);
    signalled_ = other.signalled_;
    in_ = std::move(other.in_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) wait();
}

void ChildProcess::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

unsigned ChildProcess::wait() {
  if (pid_ <= 0) return 0;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  if (r < 0) return 255;
  if (WIFEXITED(status)) return static_cast<unsigned>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    signalled_ = true;
    return 128u + static_cast<unsigned>(WTERMSIG(status));
  }
  return 255;
}

Result<ChildProcess> spawn(const ProcessSpec& launch) {
  auto program = find_program(launch.program);
  if (!program) return fail("program not found");

  ChildProcess child;
  SpawnActions sa;
  Fd in_child, out_child, err_child;
  if (launch.pipe_stdin) {
    auto p = make_pipe();
    if (!p) return p.failure();
    in_child = std::move(p->first);
    child.in_ = std::move(p->second);
    posix_spawn_file_actions_adddup2(&sa.actions, in_child.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  {
    auto p = make_pipe();
    if (!p) return p.failure();
    child.out_ = std::move(p->first);
    out_child = std::move(p->second);
    posix_spawn_file_actions_adddup2(&sa.actions, out_child.get(), 1);
  }
  {
    auto p = make_pipe();
    if (!p) return p.failure();
    child.err_ = std::move(p->first);
    err_child = std::move(p->second);
    posix_spawn_file_actions_adddup2(&sa.actions, err_child.get(), 2);
  }
  posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
  if (launch.folder) {
    if (launch.folder->empty()) return fail(std::strerror(ENOENT));  // what chdir("") says
    posix_spawn_file_actions_addchdir_np(&sa.actions, launch.folder->c_str());
  }

  // New session: no controlling terminal. Default signal handling and an empty mask, whatever the
  // host set for itself (it ignores SIGPIPE).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // argv and the environment: inherited variables first, minus those the launch sets.
  std::vector<std::string> argv_store;
  argv_store.reserve(launch.args.size() + 1);
  argv_store.push_back(launch.program);
  for (const auto& a : launch.args) argv_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  const ChildEnv env(launch.env);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program->c_str(), &sa.actions, &sa.attr, argv.data(), env.envp());
  if (rc != 0) {
    child.in_.reset();
    child.out_.reset();
    child.err_.reset();
    return fail(std::strerror(rc));
  }
  child.pid_ = pid;
  // The child has already started its program (posix_spawn returns after the exec); lowering its
  // priority a moment late changes nothing that matters. A refusal is not worth failing for.
  if (launch.low_priority) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kLowPriority);
  return child;
}

std::size_t read_some(Fd& fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

void write_all(Fd& fd, std::string_view data) {
  // A child that exits early closes the pipe; the write error is expected and ignored.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  while (!data.empty()) {
    const ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool ended_by_closed_pipe(unsigned status) { return status == 128u + SIGPIPE; }

void ignore_closed_pipes() { ::signal(SIGPIPE, SIG_IGN); }

void binary_standard_streams() {}

Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(program, ec);  // never looked up on PATH
  if (ec) return fail(ec.message());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::strerror(EACCES));
  if (::access(path.c_str(), X_OK) != 0) return fail(std::strerror(errno));
  // spawn() waits for its children; a shell that puts the program in the background and ends at
  // once lets it run on unwaited, its streams on the null device. Arguments travel as the shell's
  // positional parameters, never as shell text.
  ProcessSpec launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 &", path.string()};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  auto shell = spawn(launch);
  if (!shell) return shell.failure();
  if (shell->wait() != 0) return fail("the program could not be started");
  return {};
}

}  // namespace ibis::platform
