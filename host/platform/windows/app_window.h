#pragma once
// The window on Windows until a WebView2 window takes its place: the UI served on loopback, shown
// as an app window of the system's Chromium-based browser, whose process tree lives in a job object.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/fd.h"
#include "platform/windows/win.h"

namespace ibis::platform::win {

// Names another browser executable for the app window.
inline constexpr std::string_view kBrowserVariable = "ZEVODAV_BROWSER";
// Where programs register their executables; the user's key is read before the machine's.
inline constexpr std::wstring_view kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

struct Browser {
  std::filesystem::path program;  // empty: the default browser, in a normal tab
};

// `chosen` (the variable's value) when given; else Microsoft Edge, else Google Chrome, as App Paths
// under `app_paths` names them and only when that file exists; else the default browser.
Browser choose_browser(const std::optional<std::wstring>& chosen, std::wstring_view app_paths = kAppPaths);

// The executable an App Paths entry names (its default value, quotes removed), if that file exists.
std::optional<std::filesystem::path> app_path(std::wstring_view app_paths, std::wstring_view exe_name);

// The browser's arguments after its own name: the page as an app window, in a profile of its own.
// `first_size` only for a new profile; afterwards the browser restores the size the user left.
std::vector<std::string> app_window_arguments(const std::string& url, const std::filesystem::path& profile,
                                              std::optional<std::pair<int, int>> first_size);

// Writes the box's text to this file instead of showing the box (tests, which nobody clicks for).
inline constexpr std::string_view kErrorBoxFileVariable = "IBIS_TEST_ERROR_BOX_FILE";

// Says why the program could not start where its user sees it: on standard error, and in a message
// box when no other program shares its console (started from Explorer or a shortcut, the console
// was made for it and goes with it, so the text would never be read there).
void report_start_failure(const std::string& text);

// "%LOCALAPPDATA%\Ibis Git"; nothing when the system cannot tell.
std::optional<std::filesystem::path> local_data_folder();

// A started browser and every process it starts, in a job object: they all end when this does.
class AppWindow {
 public:
  static Result<AppWindow> open(const std::filesystem::path& program, const std::vector<std::string>& args);

  // True once every process of the tree has ended.
  bool ended() const;
  // Ends the whole tree now.
  void close();
  // Brings the tree's top-level window forward, restored when it was minimised. Windows lets this
  // happen when the program the user just started allowed it (AllowSetForegroundWindow).
  void bring_forward() const;

 private:
  Fd job_;
};

}  // namespace ibis::platform::win
