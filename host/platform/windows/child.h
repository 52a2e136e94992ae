#pragma once
// Starting a Windows process: the command line, the environment block and CreateProcessW with an
// explicit list of the handles the child inherits. Shared by the pipes runner and the terminal.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/fd.h"
#include "platform/windows/win.h"

namespace ibis::platform::win {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

// One argument quoted so that the child's C runtime (CommandLineToArgvW rules) reads it back
// unchanged: spaces, tabs, quotes and the backslashes before them.
std::wstring quote_argument(std::wstring_view arg);
// The arguments (UTF-8), argv[0] first, as one command line.
std::wstring command_line(const std::vector<std::string>& args);

// `inherited` ("NAME=value" entries each ended by NUL, the block ended by one more, as
// GetEnvironmentStringsW gives it) without the names `set` gives (names compare without regard to
// case, as Windows does), then `set` in its order, each name once (the later value wins). The
// drive entries ("=C:=C:\..") stay. The result is a CreateProcessW environment block.
std::wstring environment_block(std::wstring_view inherited, const EnvVars& set);
// This process's environment with `set` on top.
std::wstring environment_block(const EnvVars& set);

// The null device, inheritable.
Result<Fd> open_null_device(DWORD access);

struct ChildLaunch {
  std::filesystem::path program;          // never searched
  std::vector<std::string> args;          // argv[0] first
  std::optional<std::filesystem::path> folder;
  EnvVars env;
  std::optional<std::wstring> base_environment;  // the inherited block; this process's when none
  HANDLE std_in = nullptr;                // none: the child gets no standard handles of ours
  HANDLE std_out = nullptr;
  HANDLE std_err = nullptr;
  void* pseudo_console = nullptr;         // HPCON: the child runs on it
  bool detached = false;                  // its own process group, nothing waits for it
  bool suspended = false;                 // started suspended (put into a job first)
  bool low_priority = false;              // the below-normal priority class (background upkeep)
};

struct Started {
  Fd process;
  Fd thread;
};

// The failure is the system's text.
Result<Started> start_child(const ChildLaunch& launch);

}  // namespace ibis::platform::win
