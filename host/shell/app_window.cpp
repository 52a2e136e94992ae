#include "shell/app_window.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/text.h"
#include "bridge/command_table.h"
#include "platform/windows/app_window.h"
#include "platform/http.h"
#include "platform/windows/folder_dialog.h"
#include "platform/windows/instance.h"
#include "shell/browser_routes.h"
#include "shell/socket_server.h"

namespace ibis::shell {

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

constexpr int kWidth = 1360;
constexpr int kHeight = 860;
constexpr auto kWatch = std::chrono::milliseconds(200);
constexpr auto kHandOverWait = std::chrono::milliseconds(15000);
constexpr auto kHandOverRetry = std::chrono::milliseconds(200);

// The page's settings live in the browser profile's storage for its origin, which includes the
// port: the same port run after run keeps them.
std::uint16_t saved_port(const fs::path& file) {
  std::ifstream in(file);
  unsigned port = 0;
  if (!(in >> port) || port > 65535) return 0;
  return static_cast<std::uint16_t>(port);
}

void save_port(const fs::path& file, std::uint16_t port) {
  std::ofstream out(file, std::ios::trunc);
  out << port << "\n";
}

std::optional<std::wstring> chosen_browser() {
  std::wstring value;
  if (!win::get_env(win::widen(win::kBrowserVariable).c_str(), value) || value.empty()) return std::nullopt;
  return value;
}

// The running program's file, as it left it; nothing when it is missing or garbled.
std::optional<win::RunningInstance> read_instance(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return win::parse_instance(text);
}

// Hands the folder (or nothing: the window only comes forward) to the running program.
Result<void> hand_over(const win::RunningInstance& running, const std::optional<std::string>& path) {
  // The user started this program just now, so it may pass on the right to come to the front.
  ::AllowSetForegroundWindow(running.pid);
  JsonWriter body;
  body.begin_object().key("path").path_or_null(path).end_object();
  platform::HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(running.port) + "/api/call/launch_handover";
  request.headers = {std::string(browser::kTokenHeader) + ": " + running.token, "Content-Type: application/json"};
  request.body = body.take();
  request.protocols = "http";
  request.max_redirects = 0;
  request.connect_timeout = kHandOverWait;
  request.low_speed_seconds = 15;
  auto answer = platform::http_request(request);
  if (!answer) return answer.failure();
  if (answer->status != 200) return fail("it answered " + std::to_string(answer->status));
  return {};
}

int fail_to_start(const std::string& text) {
  win::report_start_failure("Ibis Git could not open its window: " + text);
  return 1;
}

}  // namespace

FolderPicker system_folder_picker() {
  return [](const std::string& title, std::function<void(Result<std::string>)> done) {
    // The dialog waits for the user as long as they take, on a thread of its own so that the page's
    // other calls go on; it answers through `done` alone, which owns what it needs.
    std::thread([title, done = std::move(done)] {
      auto picked = win::show_folder_dialog(title);
      if (!picked) return done(picked.failure());
      if (!*picked) return done(bridge::json_null());
      done(text::json_string(path_text(**picked)));
    }).detach();
  };
}

int run_app_window(bridge::Bridge& bridge, Services& services, const WindowOptions&) {
  const auto data = win::local_data_folder();
  if (!data) return fail_to_start("the folder for local application data (LOCALAPPDATA) is not set");
  std::error_code ec;
  fs::create_directories(*data, ec);
  if (ec) return fail_to_start(path_text(*data) + ": " + ec.message());
  const fs::path port_file = *data / L"port";
  const fs::path profile = *data / L"browser";
  const fs::path instance_file = *data / L"instance";

  // One program per data folder: a later start hands its folder to the running one and ends. The
  // running one may still be on its way to listening, or just ending: try again for a while.
  std::optional<win::InstanceMark> mark;
  std::string not_reached = "it did not answer";
  for (const auto until = std::chrono::steady_clock::now() + kHandOverWait;;) {
    auto claimed = win::InstanceMark::claim(win::instance_mutex_name(*data));
    if (!claimed) return fail_to_start(claimed.error());
    if (claimed->first()) {
      mark.emplace(std::move(*claimed));
      break;
    }
    if (const auto running = read_instance(instance_file)) {
      auto handed = hand_over(*running, services.launch_path);
      if (handed) return 0;
      not_reached = handed.error();
    }
    if (std::chrono::steady_clock::now() >= until)
      return fail_to_start("Ibis Git is already running, and it could not be reached: " + not_reached);
    std::this_thread::sleep_for(kHandOverRetry);
  }

  SocketServer server(bridge, services);
  server.set_folder_picker(system_folder_picker());
  const std::uint16_t saved = saved_port(port_file);
  if (!saved || !server.listen(saved)) {
    if (auto listening = server.listen(0); !listening) return fail_to_start(listening.error());
  }
  if (server.port() != saved) save_port(port_file, server.port());
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/#token=" + server.token();
  // The address and token for a later start, in the user's own folder (no one else reads it).
  {
    std::ofstream out(instance_file, std::ios::binary | std::ios::trunc);
    out << win::instance_text({server.port(), server.token(), ::GetCurrentProcessId()});
  }
  struct Forget {
    const fs::path& file;
    ~Forget() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } forget{instance_file};

  const win::Browser browser = win::choose_browser(chosen_browser());
  if (browser.program.empty()) {
    // A normal tab of the default browser: nothing to watch, so the console stays as the program's
    // own window, and closing it ends the program.
    if (auto opened = services.open_url(url); !opened) return fail_to_start(opened.error());
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    server.run();
    return 0;
  }

  const bool new_profile = !fs::exists(profile, ec);
  auto window = win::AppWindow::open(
      browser.program,
      win::app_window_arguments(url, profile, new_profile ? std::optional(std::pair(kWidth, kHeight)) : std::nullopt));
  if (!window) return fail_to_start(path_text(browser.program) + ": " + window.error());
  // A console made for this program alone (started from Explorer) is of no use beside the window.
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) == 1) ::FreeConsole();

  services.focus_window = [&window] { window->bring_forward(); };
  std::atomic<bool> stopped{false};
  std::thread watch([&] {
    while (!stopped) {
      if (window->ended()) return server.stop();
      std::this_thread::sleep_for(kWatch);
    }
  });
  server.run();
  stopped = true;
  watch.join();
  services.focus_window = [] {};
  window->close();
  return 0;
}

}  // namespace ibis::shell
