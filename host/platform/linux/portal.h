#pragma once
// The desktop's accent colour from the desktop portal's settings (org.freedesktop.appearance,
// accent-color: three doubles from 0 to 1), read over D-Bus.
#include <chrono>
#include <optional>
#include <string>

#include "platform/accent.h"

namespace ibis::platform {

// The session bus: DBUS_SESSION_BUS_ADDRESS, else the bus socket in XDG_RUNTIME_DIR; nothing when
// neither is there (no bus is ever started just to ask).
std::optional<std::string> session_bus_address();

// The colour from the portal on the bus at `address`, within `timeout`; nothing when there is no
// bus, no portal, no value, a value of another type or any other error.
std::optional<Rgb> read_portal_accent(const std::string& address, std::chrono::milliseconds timeout);

}  // namespace ibis::platform
