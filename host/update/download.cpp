#include "update/download.h"

#include <algorithm>

namespace ibis::update {

Download::Download(std::filesystem::path path, std::uint64_t size, std::string sha256, Progress progress)
    : path_(std::move(path)),
      size_(size),
      sha256_(std::move(sha256)),
      progress_(std::move(progress)) {
  buffer_.reserve(kBlockSize);
}

Download::~Download() = default;

bool Download::open() {
  if (file_) return true;
  auto created = platform::FileWriter::create(path_);
  if (!created) {
    error_ = created.error();
    return false;
  }
  file_.emplace(std::move(*created));
  return true;
}

bool Download::write_block(std::string_view block) {
  if (!open()) return false;
  if (auto written = file_->write(block); !written) {
    error_ = written.error();
    return false;
  }
  hasher_.update(block);
  total_ += block.size();
  if (total_ > size_) over_ = true;
  const std::uint64_t divisor = size_ == 0 ? 1 : size_;
  if (progress_) progress_(total_ / divisor * 100 + total_ % divisor * 100 / divisor);
  return !over_;
}

bool Download::add(std::string_view piece) {
  if (error_ || over_) return false;
  while (!piece.empty()) {
    const std::size_t take = std::min(piece.size(), kBlockSize - buffer_.size());
    buffer_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    // A block ends when it is full, or as soon as it carries the body past the expected size.
    if (buffer_.size() == kBlockSize || total_ + buffer_.size() > size_) {
      const bool more = write_block(buffer_);
      buffer_.clear();
      if (!more) return false;
    }
  }
  return true;
}

Result<void> Download::finish(const std::optional<std::string>& read_error) {
  if (!error_ && !over_ && !buffer_.empty()) (void)write_block(buffer_);
  buffer_.clear();
  if (!error_) (void)open();  // an empty body still leaves its (empty) file
  if (error_) return fail(*error_);
  if (read_error) return fail(*read_error);
  if (auto closed = file_->finish(); !closed) return closed;
  const auto digest = hasher_.hex_digest();
  if (!digest) return fail("SHA-256 is not available");
  if (total_ != size_ || *digest != sha256_) return fail(std::string(kDamaged));
  return {};
}

std::string sha256_hex(std::string_view bytes) {
  platform::Sha256 h;
  h.update(bytes);
  return h.hex_digest().value_or(std::string());
}

}  // namespace ibis::update
