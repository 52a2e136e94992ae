#pragma once
#include <string>

#include "base/result.h"

namespace ibis::platform {

// Opens a URL (or a file:// folder) with the desktop's default handler.
Result<void> open_url(const std::string& url);

}  // namespace ibis::platform
