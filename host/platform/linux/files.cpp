/*
 * Linux versions of the file helpers, built on raw descriptors held by Fd so that every early
 * return closes them. Reads and writes retry on EINTR, and failures carry strerror text.
 * append_file and FileWriter::finish fsync before reporting success, and append_file truncates
 * back to the starting size when writing or syncing fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/path.h"
#include "platform/fd.h"
#include "platform/files.h"

namespace ibis::platform {

namespace {

Failure system_failure(int error) { return fail(std::strerror(error)); }

// Writes all of `bytes`, retrying interrupted and partial writes.
Result<void> write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried; a partial write drops the bytes already taken and loops for
    // the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_failure(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    // Only ENOENT means no file: an empty optional, not a failure.
    if (errno == ENOENT) return std::optional<std::string>();
    return system_failure(errno);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_failure(errno);  // EISDIR for a folder
    // End of file: the bytes read so far are the whole content, empty for an empty file.
    if (n == 0) return std::optional<std::string>(std::move(bytes));
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid()) return system_failure(errno);
  // The size right after opening is the length to cut back to.
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return system_failure(errno);
  // A full disk may take half of the bytes, or refuse them only when they are flushed: either way
  // the file goes back to what it was, never a half-written line.
  auto written = write_fully(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = system_failure(errno);
  if (!written) {
    (void)::ftruncate(fd.get(), before.st_size);
    return written;
  }
  // Released before close so the Fd destructor does not close it a second time; a failing close is
  // reported.
  if (::close(fd.release()) != 0) return system_failure(errno);
  return {};
}

Result<FileWriter> FileWriter::create(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return system_failure(errno);
  return FileWriter(std::move(fd));
}

Result<void> FileWriter::write(std::string_view bytes) {
  if (!fd_.valid()) return system_failure(EBADF);
  return write_fully(fd_.get(), bytes);
}

Result<void> FileWriter::finish() {
  if (!fd_.valid()) return system_failure(EBADF);
  // On disk and closed before anything renames or runs it.
  if (::fsync(fd_.get()) != 0) return system_failure(errno);
  if (::close(fd_.release()) != 0) return system_failure(errno);
  return {};
}

Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return fail(ec.message());
  // EEXIST is accepted here; lstat below then checks that what stands there is a real folder, not
  // a link, owned by this user.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return system_failure(errno);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return system_failure(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return fail(path_text(folder) + " is not a folder of this user");
  // Any group or other permission bit leads to a chmod to 0700; for example, 0755 becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return system_failure(errno);
  return {};
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace ibis::platform
