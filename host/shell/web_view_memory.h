#pragma once
// How the window's web view spends memory: the choices behind the WebKit settings, kept apart from
// GTK so they can be tested.
#include <optional>
#include <string>
#include <string_view>

namespace ibis::shell {

// True when `dri` (normally /dev/dri) holds a GPU render node.
bool has_render_node(const std::string& dri);

// The environment variable that overrides the compositing choice: "on" or "off".
constexpr std::string_view kCompositingVariable = "IBIS_GIT_COMPOSITING";

// Whether the web view's hardware acceleration is switched off, from the variable's value (none
// when unset) and whether the machine has a render node.
bool compositing_off(std::optional<std::string_view> variable, bool render_node);

// Memory-pressure limits in MB. WebKit starts releasing caches at a third of the limit and
// collects garbage at half of it; it never kills the process (no kill threshold is set).
constexpr unsigned kWebProcessMemoryLimit = 320;
constexpr unsigned kNetworkProcessMemoryLimit = 96;
// Seconds between WebKit's memory checks (its default is 30).
constexpr double kMemoryPollInterval = 5;

}  // namespace ibis::shell
