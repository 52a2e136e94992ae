#pragma once
// The system's own folder dialog (IFileOpenDialog picking folders).
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace ibis::platform::win {

// Shows the dialog and waits for the user, on the calling thread (which it makes a COM apartment for
// the while). The chosen folder; nothing when the user cancels; else the system's failure text.
Result<std::optional<std::filesystem::path>> show_folder_dialog(const std::string& title);

}  // namespace ibis::platform::win
