#pragma once
// The shell table: what the page asks of the window besides the commands. Calls arrive as
// {"shell": op, "args": {...}} and are answered like commands.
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

// What the opener hands to the desktop for {"target": ...}: web pages (http, https) as they are,
// absolute paths as file: URIs. Anything else is refused with a failure text.
Result<std::string> opener_target(const nlohmann::json& args);

}  // namespace ibis::shell
