#pragma once
// A program running on its own pseudo-terminal: the master side for reading, writing and resizing,
// and the process for waiting and ending it. The child is a session leader with the terminal as
// its controlling terminal (on Windows: a pseudo-console, and a job object that holds the child's
// whole tree) and inherits no descriptors beyond the three standard ones.
#ifndef _WIN32
#include <sys/types.h>
#endif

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
#ifdef _WIN32
  // `console` is the HPCON; `input` and `output` are our overlapped ends of its pipes.
  PtyMaster(void* console, Fd input, Fd output, Fd stop_event);
  ~PtyMaster();  // closes the pseudo-console
#else
  PtyMaster(Fd master, Fd wake);
#endif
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
#ifdef _WIN32
  void* console_;
  Fd input_;
  Fd output_;
  Fd stop_event_;  // set once stopped
#else
  Fd master_;
  Fd wake_;  // readable once stopped
#endif
  std::atomic<bool> stopped_{false};
  std::atomic<std::size_t> drained_{0};
};

// The child process. wait() and terminate() may run on different threads; terminate() never
// signals a process that wait() has already collected, so a reused process id is never hit.
class PtyProcess {
 public:
#ifdef _WIN32
  PtyProcess(Fd process, Fd job);
#else
  explicit PtyProcess(pid_t pid) : pid_(pid) {}
#endif
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;
  ~PtyProcess();  // ends and collects a child nobody waited for

  // Blocks until the process has ended, then collects it.
  void wait();
  // Kills the process group the child leads (the shell and what runs in its group; on Windows
  // everything in the child's job).
  void terminate();

 private:
#ifdef _WIN32
  Fd process_;
  Fd job_;  // closing it ends whatever is left in the job
#else
  const pid_t pid_;
#endif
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

// How the user's interactive shell is started.
struct ShellCommand {
  std::string program;                                   // a path
  std::vector<std::string> argv;                         // including argv[0]
  std::vector<std::pair<std::string, std::string>> env;  // what the shell itself needs set
};

// Linux: $SHELL, else the shell of the user's passwd entry, else /bin/sh, as a login shell. Windows:
// the bash of the first Git on PATH, else of Git in the program folder, else PowerShell.
ShellCommand user_shell();

}  // namespace ibis::platform
