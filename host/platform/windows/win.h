#pragma once
// What every Windows seam shares: <windows.h>, UTF-8 <-> UTF-16 and the system's error texts.
#include <windows.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace ibis::platform::win {

// Invalid UTF-8 becomes U+FFFD; unpaired surrogates likewise the other way.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's description of an error code, trimmed; the code itself when there is none.
std::string error_text(DWORD code);
inline Failure last_error() { return fail(error_text(::GetLastError())); }

// The value of an environment variable; false when it is not set.
bool get_env(const wchar_t* name, std::wstring& value);

}  // namespace ibis::platform::win
