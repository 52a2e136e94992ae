#pragma once
// The system accent colour as the UI takes it: "#rrggbb".
#include <optional>
#include <string>

namespace ibis::system {

// Red, green and blue from 0 to 1 as "#rrggbb" (lower case, each channel rounded to the nearest
// of 0-255); nothing when a channel is outside 0-1 or not a number, which the desktop uses for
// "no accent".
std::optional<std::string> accent_hex(double red, double green, double blue);

}  // namespace ibis::system
