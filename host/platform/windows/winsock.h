#pragma once
// Winsock, started once for the life of the process, and its error texts.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "base/result.h"

namespace ibis::platform::win {

// False when Winsock cannot be used at all.
bool winsock_ready();

Failure last_socket_error();

}  // namespace ibis::platform::win
