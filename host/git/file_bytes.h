#pragma once
// A file's bytes as one side of a comparison: at a revision, in the index or in the working tree.
// The image comparison reads them; nothing here changes the repository.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/command_table.h"

namespace ibis::git {

enum class ByteSource { WorkingTree, Index, Revision };

// "worktree", "index" or "revision"; nothing for any other text.
std::optional<ByteSource> byte_source(std::string_view name);

// No side larger than this is read: pictures people compare are far smaller, and the page would
// hold every byte of both sides at once.
inline constexpr std::size_t kFileBytesLimit = std::size_t{20} << 20;

struct FileBytes {
  std::uint64_t size = 0;  // the file's full size, also when it was not read
  bool too_large = false;  // larger than the limit: `bytes` is then empty
  std::string bytes;
};

// `rev` is read only for ByteSource::Revision. `path` is relative to the repository, with forward
// slashes; in the working tree it must lead to a regular file inside the repository once links are
// followed.
Result<FileBytes> file_bytes(const std::filesystem::path& repo, ByteSource source, const std::optional<std::string>& rev,
                             const std::string& path, std::size_t limit = kFileBytesLimit);

// Standard base64 with padding.
std::string encode_base64(std::string_view bytes);

// {"size":…,"tooLarge":…,"data":"<base64>"|null}
std::string file_bytes_json(const FileBytes& file);

// file_bytes {repo, source, rev, path}
void register_file_bytes_command(bridge::CommandTable& table);

}  // namespace ibis::git
