#pragma once
// Whole-file reads, appends and new files written in pieces. Failures are the system's text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/fd.h"

namespace ibis::platform {

// The file's bytes; nothing when there is no such file. Any other failure (a folder, no permission,
// a read error) is reported, never taken for a missing file.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

// Appends `bytes` to the file as it is, creating it when missing; what is there is never rewritten.
// When the bytes cannot all be written (a full disk), the file is cut back to its old length.
Result<void> append_file(const std::filesystem::path& path, std::string_view bytes);

// A file created (or truncated) for this user only and written in pieces. finish() makes it
// durable (flushed to the disk) and closes it; a writer dropped before that just closes it.
class FileWriter {
 public:
  static Result<FileWriter> create(const std::filesystem::path& path);

  Result<void> write(std::string_view bytes);
  Result<void> finish();

 private:
  explicit FileWriter(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

// A folder that is this user's own and that nobody else can write to, created when missing (its
// parents too). Refuses a link or another user's folder standing at that place.
Result<void> make_private_folder(const std::filesystem::path& folder);

// A regular file this user may run.
bool is_executable_file(const std::filesystem::path& path);

}  // namespace ibis::platform
