// A small program the Windows seams' tests start as a child (tests only).
//   args           prints each argument after the first two, one per line (UTF-8)
//   env NAME       prints the variable's value, or "<unset>"
//   cwd            prints the current folder (UTF-8)
//   cat            copies standard input to standard output
//   exit N         exits with N
//   both N         writes N bytes to standard output and N to standard error, interleaved
//   touch PATH     creates the file PATH (UTF-8)
//   sleep MS       sleeps
//   priority       prints "below" in the below-normal priority class, else "normal"
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void put(HANDLE h, const std::string& s) {
  DWORD n = 0;
  std::size_t at = 0;
  while (at < s.size() && ::WriteFile(h, s.data() + at, static_cast<DWORD>(s.size() - at), &n, nullptr) && n > 0) at += n;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) put(out, narrow(argv[i]) + "\n");
  } else if (mode == L"env" && argc >= 3) {
    wchar_t value[32768];
    const DWORD n = ::GetEnvironmentVariableW(argv[2], value, 32768);
    put(out, n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::string("<unset>") : narrow(std::wstring(value, n)));
  } else if (mode == L"cwd") {
    wchar_t folder[32768];
    const DWORD n = ::GetCurrentDirectoryW(32768, folder);
    put(out, narrow(std::wstring(folder, n)));
  } else if (mode == L"cat") {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0) put(out, std::string(buffer, n));
  } else if (mode == L"exit" && argc >= 3) {
    return std::wcstol(argv[2], nullptr, 10);
  } else if (mode == L"both" && argc >= 3) {
    const long total = std::wcstol(argv[2], nullptr, 10);
    const std::string block(4096, 'x');
    for (long done = 0; done < total; done += 4096) {
      put(out, block.substr(0, static_cast<std::size_t>(std::min<long>(4096, total - done))));
      put(err, block.substr(0, static_cast<std::size_t>(std::min<long>(4096, total - done))));
    }
  } else if (mode == L"touch" && argc >= 3) {
    const HANDLE f = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 3;
    ::CloseHandle(f);
  } else if (mode == L"priority") {
    put(out, ::GetPriorityClass(::GetCurrentProcess()) == BELOW_NORMAL_PRIORITY_CLASS ? "below" : "normal");
  } else if (mode == L"sleep" && argc >= 3) {
    ::Sleep(static_cast<DWORD>(std::wcstol(argv[2], nullptr, 10)));
  } else {
    return 2;
  }
  return 0;
}
