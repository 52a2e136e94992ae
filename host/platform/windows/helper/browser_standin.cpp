// A stand-in for the browser the app window starts (tests only). It writes to the file named by
// IBIS_STANDIN_RECORD one line per argument after its own name, "pid N", then what the server said
// to the page's request and to a command sent with the address's token ("page STATUS",
// "version STATUS BODY"). IBIS_STANDIN_MODE then says what it does:
//   leave   exits, as when the user closes the window
//   stay    waits (up to a minute), as an open window does
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD n = ::GetEnvironmentVariableW(name, value, 32768);
  return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

// One request on a fresh connection; the answer's status line and body.
std::string exchange(unsigned short port, const std::string& request) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return "no-socket";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(s, request.data(), static_cast<int>(request.size()), 0);
    char buffer[65536];
    int n;
    while ((n = ::recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::closesocket(s);
  return answer;
}

std::string status_of(const std::string& answer) { return answer.size() >= 12 ? answer.substr(9, 3) : "none"; }

std::string body_of(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::string record;
  std::string url;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = narrow(argv[i]);
    record += arg + "\n";
    if (arg.starts_with("--app=")) url = arg.substr(6);
  }
  record += "pid " + std::to_string(::GetCurrentProcessId()) + "\n";

  WSADATA wsa;
  ::WSAStartup(MAKEWORD(2, 2), &wsa);
  // http://127.0.0.1:PORT/#token=TOKEN
  const auto colon = url.find(':', 7);
  const auto slash = url.find('/', 7);
  const auto token_at = url.find("#token=");
  if (colon != std::string::npos && slash != std::string::npos && token_at != std::string::npos) {
    const std::string host = url.substr(7, slash - 7);
    const auto port = static_cast<unsigned short>(std::stoi(url.substr(colon + 1, slash - colon - 1)));
    const std::string token = url.substr(token_at + 7);
    const auto post = [&host, &token, port](const std::string& path) {
      return exchange(port, "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nX-Ibis-Token: " + token +
                                "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    };
    record += "page " + status_of(exchange(port, "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n")) + "\n";
    const std::string version = post("/api/shell/version");
    record += "version " + status_of(version) + " " + body_of(version) + "\n";
  }
  const HANDLE f = ::CreateFileW(variable(L"IBIS_STANDIN_RECORD").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD n = 0;
    ::WriteFile(f, record.data(), static_cast<DWORD>(record.size()), &n, nullptr);
    ::CloseHandle(f);
  }
  if (variable(L"IBIS_STANDIN_MODE") != L"leave") ::Sleep(60000);
  return 0;
}
