#pragma once
// The desktop's accent colour.
#include <chrono>
#include <optional>

namespace ibis::platform {

// Red, green and blue as the desktop gives them, each meant to be from 0 to 1; a value outside
// that range is how some desktops say "no accent".
struct Rgb {
  double red = 0;
  double green = 0;
  double blue = 0;
  bool operator==(const Rgb&) const = default;
};

// How long one read may take in all: the UI asks again whenever the window gains focus.
inline constexpr std::chrono::milliseconds kAccentTimeout{1000};

// Nothing when the desktop has no accent colour or does not say within `timeout`.
std::optional<Rgb> read_accent(std::chrono::milliseconds timeout = kAccentTimeout);

}  // namespace ibis::platform
