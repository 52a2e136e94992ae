#pragma once
// This process's environment variables and command line as UTF-8 text (Windows keeps them as
// UTF-16 and hands main() the local code page's version, which loses most non-ASCII names).
#include <optional>
#include <string>
#include <vector>

namespace ibis::platform {

// Nothing when the variable is not set.
std::optional<std::string> environment_variable(const std::string& name);

// The program's arguments, the program's own name first. `argv` is main()'s, used as it is where
// the system passes bytes (Linux).
std::vector<std::string> command_line(int argc, char** argv);

}  // namespace ibis::platform
