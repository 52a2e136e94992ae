#pragma once
// Writes a download to disk in blocks of at most 1 MiB while computing its SHA-256, reporting the
// percentage of the expected size after every block, and judges the result.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace ibis::update {

inline constexpr std::size_t kBlockSize = std::size_t{1} << 20;

inline constexpr std::string_view kDamaged =
    "The downloaded file is damaged (size or checksum), so the update was not installed";

// Percentage sink: called with the integer part of received × 100 ÷ expected (÷ 1 for 0).
using Progress = std::function<void(std::uint64_t percent)>;

class Download {
 public:
  // The file is created (truncated) when the first bytes arrive or at finish(), whichever is first.
  Download(std::filesystem::path path, std::uint64_t size, std::string sha256, Progress progress);
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Takes the next piece of the body; false when reading should stop (past the expected size, or a
  // write failed).
  bool add(std::string_view piece);

  // Writes what is left, then checks size and digest. `read_error` is the connection's failure while
  // reading, if any. Fails with the system's text or the damaged-file text.
  Result<void> finish(const std::optional<std::string>& read_error = std::nullopt);

  std::uint64_t received() const { return total_; }

 private:
  bool write_block(std::string_view block);
  bool open();

  std::filesystem::path path_;
  std::uint64_t size_;
  std::string sha256_;
  Progress progress_;
  platform::Sha256 hasher_;
  std::optional<platform::FileWriter> file_;
  std::string buffer_;
  std::uint64_t total_ = 0;
  bool over_ = false;
  std::optional<std::string> error_;
};

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace ibis::update
