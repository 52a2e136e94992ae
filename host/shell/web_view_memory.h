#pragma once
// How the window's web view spends memory: the choices behind the WebKit settings, kept apart from
// GTK so they can be tested.
#include <string>

namespace ibis::shell {

// True when `dri` (normally /dev/dri) holds a GPU render node. Without one WebKit composites
// through software GL, which costs the web process about 80 MB and draws no faster than painting.
bool has_render_node(const std::string& dri);

// Memory-pressure limits in MB. WebKit starts releasing caches at a third of the limit and
// collects garbage at half of it; it never kills the process (no kill threshold is set).
constexpr unsigned kWebProcessMemoryLimit = 320;
constexpr unsigned kNetworkProcessMemoryLimit = 96;
// Seconds between WebKit's memory checks (its default is 30).
constexpr double kMemoryPollInterval = 5;

}  // namespace ibis::shell
