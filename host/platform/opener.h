#pragma once
#include <filesystem>
#include <string>

#include "base/result.h"

namespace ibis::platform {

// Opens a URL (or a file:// folder) with the desktop's default handler.
Result<void> open_url(const std::string& url);

// Opens an existing file or folder with its default program or, with `reveal`, shows it in the file
// manager (selected where the file manager can do that, else its folder is opened). The caller has
// checked that the item may be opened.
Result<void> open_item(const std::filesystem::path& item, bool reveal);

}  // namespace ibis::platform
