/*
 * Starts Winsock 2.2 once, through a function-local static, and turns Winsock error codes into
 * failure texts.
 */
#include "platform/windows/winsock.h"

#include "platform/windows/win.h"

namespace ibis::platform::win {

bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

Failure last_socket_error() { return fail(error_text(static_cast<DWORD>(::WSAGetLastError()))); }

}  // namespace ibis::platform::win
