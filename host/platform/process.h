#pragma once
// Child processes: program lookup, start with pipes, wait. Children get no controlling terminal (no
// console window on Windows) and inherit no descriptors beyond the three standard ones.
#ifndef _WIN32
#include <sys/types.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/fd.h"

namespace ibis::platform {

// What the system appends to a program's name.
#ifdef _WIN32
inline constexpr std::string_view kProgramSuffix = ".exe";
#else
inline constexpr std::string_view kProgramSuffix = "";
#endif

struct ProcessSpec {
  std::string program;  // a bare name is looked up; a name with a folder separator is used as it is
  std::vector<std::string> args;  // without the program itself
  // Working folder; none keeps the current one. An empty path is not "here": it fails to start.
  std::optional<std::filesystem::path> folder;
  // Set for the child on top of the inherited environment, in this order (later wins).
  std::vector<std::pair<std::string, std::string>> env;
  bool pipe_stdin = false;  // otherwise the null device
  bool low_priority = false;  // runs below normal scheduling priority
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;  // waits for the child it held before
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // waits for a child that was never waited for, so none is left a zombie

  Fd& stdin_fd() { return in_; }
  Fd& stdout_fd() { return out_; }
  Fd& stderr_fd() { return err_; }

  // The exit code; 128 + the signal number for a child killed by a signal (on Windows 128 + 9
  // after kill(), and the system's status code, such as 0xC0000005, for a crash).
  unsigned wait();
  // After wait(): whether the child was killed or crashed rather than ending by itself (a signal;
  // on Windows kill() or an error status code of the system).
  bool ended_by_signal() const { return signalled_; }
  // Ends a child that has not been waited for yet, at once.
  void kill();

 private:
  friend Result<ChildProcess> spawn(const ProcessSpec& launch);
#ifdef _WIN32
  Fd process_;  // the process handle, until waited for
#else
  pid_t pid_ = -1;
#endif
  bool signalled_ = false;
  Fd in_, out_, err_;
};

// Starts the process. The failure text is the system's description ("program not found" when the
// lookup finds nothing).
Result<ChildProcess> spawn(const ProcessSpec& launch);

// The folder of the running program first, then each folder of PATH. On Windows ".exe" is appended
// and the system folder and the Windows folder come before PATH.
std::optional<std::filesystem::path> find_program(const std::string& name);

// The running executable, when the system can tell.
std::optional<std::filesystem::path> executable_path();

// Reads what is there, waiting for at least one byte: the count, 0 at the end of the stream (a
// read error counts as the end).
std::size_t read_some(Fd& fd, char* buffer, std::size_t size);

// Writes all of `data`; stops quietly once the reader has gone, without the signal that would end
// the host.
void write_all(Fd& fd, std::string_view data);

// Whether a wait() status says the child ended because the reading end of its output went away.
bool ended_by_closed_pipe(unsigned status);

// A child that closes its input early must not end the host; children get the default back.
void ignore_closed_pipes();

// Standard output and standard error carry bytes exactly as written (on Windows the C runtime
// would otherwise write CR LF for every LF).
void binary_standard_streams();

// Starts `program` (an absolute or relative path, never looked up) with `args` and does not wait
// for it; its standard streams are the null device. The failure is the system's text.
Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace ibis::platform
