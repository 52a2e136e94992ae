#pragma once
// What the command modules get from start-up: the outside world's addresses and the few window
// facilities a command needs. Tests build their own with loopback addresses and fakes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace ibis {

// How network commands authenticate: the GitHub web origin ("https://github.com", no trailing
// slash) and where the stored token comes from.
struct NetworkAuth {
  std::string github_origin;
  std::function<std::optional<std::string>()> read_token;
};

struct GithubEndpoints {
  std::string web_origin = "https://github.com";
  std::string api_base = "https://api.github.com";
  std::string ssh_host = "github.com";
};

struct Services {
  std::optional<std::string> launch_path;
  GithubEndpoints github;
  // Token reader, GitHub origin: what network git commands authenticate with.
  NetworkAuth network_auth;
  // Opens a web page or folder with the desktop's default handler; the failure is the system's text.
  std::function<Result<void>(const std::string&)> open_url = [](const std::string&) -> Result<void> {
    return fail("There is no opener here");
  };
  // Opens a file or folder with its default program, or shows it in the file manager (`reveal`).
  std::function<Result<void>(const std::filesystem::path&, bool reveal)> open_item =
      [](const std::filesystem::path&, bool) -> Result<void> { return fail("There is no opener here"); };
  // Brings the window to the front (no-op without a window).
  std::function<void()> focus_window = [] {};
  // Ends the event loop so the application exits (no-op without a window).
  std::function<void()> request_exit = [] {};
  // Run when the application exits, in order.
  std::vector<std::function<void()>> on_exit;
};

}  // namespace ibis
