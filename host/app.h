#pragma once
#include <chrono>
#include <memory>

#include "bridge/command_table.h"
#include "bridge/services.h"

namespace ibis {

// The whole program: window, browser mode (--serve) or one command (--call). Returns the exit code.
int run(int argc, char** argv);

// All 34 commands, wired to `services`.
bridge::CommandTable make_command_table(Services& services);

// The command table and the services it is wired to, owned as one.
struct Host {
  Services services;
  bridge::CommandTable table;
};

// Builds the host on a thread with an 8 MiB stack, as start-up requires; nothing when that thread
// cannot be started.
std::shared_ptr<Host> make_host(Services services);

// The host's table as the bridge holds it: every running task keeps a share of the whole host, so
// nothing a task uses is freed before the task ends, also after the window has closed.
std::shared_ptr<const bridge::CommandTable> shared_table(const std::shared_ptr<Host>& host);

// How long closing waits for running tasks once sign-ins and terminals have been cancelled.
inline constexpr std::chrono::milliseconds kCloseGrace{5000};

// Services for the real world: public GitHub addresses, the system's secret store and opener.
Services default_services(std::optional<std::string> launch_path);

// Deletes what a previous self-update left behind; ignores every error.
void remove_update_leftovers(const std::filesystem::path& executable, const std::filesystem::path& temp_dir);

}  // namespace ibis
