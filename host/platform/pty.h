#pragma once
// A program running on its own pseudo-terminal: the master side for reading, writing and resizing,
// and the process for waiting and ending it. The child is a session leader with the terminal as
// its controlling terminal and inherits no descriptors beyond the three standard ones.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/fd.h"

namespace ibis::platform {

// The master side. Reading, writing and resizing may happen on different threads at once.
class PtyMaster {
 public:
  PtyMaster(Fd master, Fd wake);
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  // Up to `size` bytes as soon as any are there; 0 at the end of the stream (every slave side
  // closed) or, after stop(), once nothing more is waiting.
  Result<std::size_t> read(char* buffer, std::size_t size);
  // Writes all of `bytes`, waiting while the terminal's input is full. Fails after stop().
  Result<void> write_all(std::string_view bytes);
  Result<void> resize(std::uint16_t cols, std::uint16_t rows);
  // Releases blocked readers and writers: a reader still gets what is already waiting, then the
  // end; a writer fails. The descriptor closes with the last owner, which hangs the terminal up.
  void stop();

 private:
  Fd master_;
  Fd wake_;  // readable once stopped
  std::atomic<bool> stopped_{false};
  std::atomic<std::size_t> drained_{0};
};

// The child process. wait() and terminate() may run on different threads; terminate() never
// signals a process that wait() has already collected, so a reused process id is never hit.
class PtyProcess {
 public:
  explicit PtyProcess(pid_t pid) : pid_(pid) {}
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;
  ~PtyProcess();  // ends and collects a child nobody waited for

  pid_t pid() const { return pid_; }
  // Blocks until the process has ended, then collects it.
  void wait();
  // Kills the process group the child leads (the shell and what runs in its group).
  void terminate();

 private:
  const pid_t pid_;
  std::mutex mutex_;
  bool collected_ = false;
};

struct PtySpec {
  std::string program;             // a path; not looked up
  std::vector<std::string> argv;   // including argv[0]
  std::filesystem::path folder;    // working folder (an empty one fails like a missing one)
  // Set for the child on top of the inherited environment (later wins).
  std::vector<std::pair<std::string, std::string>> env;
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

struct Pty {
  std::shared_ptr<PtyMaster> master;
  std::shared_ptr<PtyProcess> process;
};

// Opens a pseudo-terminal of the given size and starts the program on it. A failure to open the
// terminal, enter the folder or start the program is the system's text; nothing is left running.
Result<Pty> spawn_in_pty(const PtySpec& launch);

// The user's shell: $SHELL, else the shell of the user's passwd entry, else /bin/sh.
std::string user_shell();

}  // namespace ibis::platform
