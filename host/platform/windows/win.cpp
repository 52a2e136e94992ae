/*
 * Gives the platform's handle and socket wrappers their close calls, and implements the Windows
 * helpers. These cover UTF-8/UTF-16 conversion, error-code texts and environment reads.
 */
#include "platform/windows/win.h"

#include <winsock2.h>

#include "platform/fd.h"

namespace ibis::platform {

void HandleTraits::close(Native h) { ::CloseHandle(h); }
void SocketTraits::close(Native s) { ::closesocket(static_cast<SOCKET>(s)); }

namespace win {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call with no output buffer only measures. The second call fills a string of exactly
  // that size.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? std::wstring_view(buffer, n) : std::wstring_view());
  if (buffer) ::LocalFree(buffer);
  // "Access is denied.\r\n" becomes "Access is denied". When nothing is left, the text for code 5
  // is "system error 5".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "system error " + std::to_string(code);
  return narrow(text);
}

bool get_env(const wchar_t* name, std::wstring& value) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return false;
  // A successful call returns the length without the terminator, which is less than size. A value
  // that grew between the calls returns a larger needed size instead, and the loop tries again
  // with that size.
  while (true) {
    value.assign(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), size);
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    if (n < size) {
      value.resize(n);
      return true;
    }
    size = n;
  }
}

}  // namespace win
}  // namespace ibis::platform
