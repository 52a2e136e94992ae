#pragma once
// The terminal's shell and environment on Windows.
#include <optional>
#include <string>

#include "platform/pty.h"
#include "platform/windows/child.h"

namespace ibis::platform::win {

// The bash of the first Git on PATH: from the first folder that holds git.exe up to its root, the
// first bin\bash.exe or usr\bin\bash.exe. Else Git's bash in the program folder. Else PowerShell,
// found by the system's program search. Bash runs as a login shell in the folder it is given.
ShellCommand choose_shell(const std::optional<std::wstring>& path, const std::optional<std::wstring>& program_files);

// The machine's and then the user's environment variables as the registry holds them now (values
// with references expanded; PATH is the machine's followed by the user's).
EnvVars registry_environment();

}  // namespace ibis::platform::win
