#pragma once
// The shell table: what the page asks of the window besides the commands, and which mode offers
// each operation. Calls arrive as {"shell": op, "args": {...}} and are answered like commands.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "app_version.h"
#include "base/result.h"

namespace ibis::shell {

namespace op {
inline constexpr std::string_view kMinimize = "minimize";
inline constexpr std::string_view kToggleMaximize = "toggle_maximize";
inline constexpr std::string_view kClose = "close";
inline constexpr std::string_view kIsMaximized = "is_maximized";
inline constexpr std::string_view kSetDecorations = "set_decorations";  // {"decorated": bool}
inline constexpr std::string_view kStartDrag = "start_drag";
inline constexpr std::string_view kPickFolder = "pick_folder";  // {"title": text} -> path or null
inline constexpr std::string_view kOpen = "open";               // {"target": URL or absolute path}
inline constexpr std::string_view kVersion = "version";         // -> kAppVersion
}  // namespace op

// The answer to one operation: JSON text, or a failure text.
using ShellDone = std::function<void(Result<std::string>)>;

// What a mode does for the operations it offers; the rest keep these defaults and are never asked.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  virtual void minimize() {}
  virtual void toggle_maximize() {}
  virtual void close() {}
  virtual bool is_maximized() const { return false; }
  virtual void set_decorated(bool) {}
  virtual Result<void> start_drag() { return {}; }
  // May answer later (the picker is modal but does not block the main loop).
  virtual void pick_folder(const std::string& title, ShellDone done);
  // Browser mode offers the picker too where the system's own dialog can be shown by the host.
  virtual bool picks_folders_in_browser() const { return false; }
  // `target` is a web page or a file: URI (opener_target).
  virtual Result<void> open(const std::string& target) = 0;
};

enum class Mode { Window, Browser };

// Runs one operation and answers through `done`. A name the table does not hold fails with
// "Unknown window operation: <name>"; one the mode does not offer (or no name at all, in browser
// mode) with "Not available in browser mode: <name>".
void run_shell_op(std::string_view name, const nlohmann::json& args, Mode mode, ShellHost& host, const ShellDone& done);

// What the opener hands to the desktop for {"target": ...}: web pages (http, https) as they are,
// absolute paths as file: URIs. Anything else is refused with a failure text.
Result<std::string> opener_target(const nlohmann::json& args);

// An absolute path as a file: URI, percent-encoded as UTF-8 bytes.
std::string file_uri(std::string_view absolute_path);

}  // namespace ibis::shell
