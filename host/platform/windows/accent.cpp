#include "platform/accent.h"

#include "platform/windows/win.h"

namespace ibis::platform {

// The desktop window manager's accent: a DWORD whose bytes, from the lowest, are red, green, blue
// and alpha (alpha is not used). Read from the registry directly, which answers at once.
std::optional<Rgb> read_accent(std::chrono::milliseconds /*timeout*/) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", L"AccentColor", RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  const auto channel = [value](int shift) { return static_cast<double>((value >> shift) & 0xFFu) / 255.0; };
  return Rgb{channel(0), channel(8), channel(16)};
}

}  // namespace ibis::platform
