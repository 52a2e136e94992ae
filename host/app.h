#pragma once
#include "bridge/command_table.h"
#include "services.h"

namespace ibis {

// The whole program: window, browser mode (--serve) or one command (--call). Returns the exit code.
int run(int argc, char** argv);

// All 34 commands, wired to `services`.
bridge::CommandTable make_command_table(Services& services);

// Services for the real world: public GitHub addresses, the system's secret store and opener.
Services default_services(std::optional<std::string> launch_path);

// Deletes what a previous self-update left behind; ignores every error.
void remove_update_leftovers(const std::filesystem::path& executable, const std::filesystem::path& temp_dir);

}  // namespace ibis
