/*
 * Reads one side of a file comparison as raw bytes, taken from the working tree, the index or a
 * revision, and hands it to the page as JSON with the data in base64. `file_bytes` checks the
 * relative path first and then sends the request to a working-tree reader or to git's `cat-file`.
 * Both readers look at the size first, so an oversized side is only flagged, never loaded.
 * `register_file_bytes_command` connects all of this to the command table the page calls.
 */
#include "git/file_bytes.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "base/json_writer.h"
#include "base/path.h"
#include "git/diff.h"
#include "git/runner.h"

namespace ibis::git {

namespace fs = std::filesystem;

// The match is exact and case-sensitive. Any other text, including "HEAD" and the empty string,
// gives no source.
std::optional<ByteSource> byte_source(std::string_view name) {
  if (name == "worktree") return ByteSource::WorkingTree;
  if (name == "index") return ByteSource::Index;
  if (name == "revision") return ByteSource::Revision;
  return std::nullopt;
}

// Worked example for "f" (0x66): one byte is left over, so n = 0x66 << 16. Then (n >> 18) & 63 =
// 25 gives 'Z', (n >> 12) & 63 = 32 gives 'g', and two '=' follow, giving "Zg==".
std::string encode_base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each byte goes through `unsigned char` first, so bytes of 0x80 and above do not sign-extend
  // into the high bits of n.
  const auto at = [&bytes](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(n >> shift) & 63];
  }
  // Here `left` is 0, 1 or 2. Only a final group of one or two bytes needs padding.
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    const std::uint32_t n = (at(i) << 16) | (left == 2 ? at(i + 1) << 8 : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += left == 2 ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {

// A path of the repository as git lists it: relative, and never climbing out.
Result<void> check_path(const std::string& path) {
  // The same text is used for every refusal here and in `working_tree_bytes`, and the tests
  // compare against it exactly.
  const auto refused = [&path] { return fail("Not a file inside the repository: " + path); };
  // An empty path would name the repository folder itself, and a NUL would cut the path short
  // wherever it is handed on as a C string.
  if (path.empty() || path.find('\0') != std::string::npos) return refused();
  const fs::path relative = utf8_path(path);
  // `has_root_name` also catches a drive-style prefix on systems that have one, which
  // `is_absolute` alone might not.
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return refused();
  // Any ".." part is refused, even one that would stay inside, as in "a/../b". That keeps the
  // check purely textual.
  for (const auto& part : relative)
    if (part == "..") return refused();
  return {};
}

Result<FileBytes> working_tree_bytes(const fs::path& repo, const std::string& path, std::size_t limit) {
  const auto refused = [&path] { return fail("Not a file inside the repository: " + path); };
  std::error_code ec;
  // The root is resolved as well, so it and the resolved file are compared in the same form, links
  // and all.
  const fs::path root = fs::canonical(repo, ec);
  if (ec) return fail("The folder " + path_text(repo) + " no longer exists");
  // Links are followed, and where they lead must still be inside.
  const fs::path full = fs::canonical(root / utf8_path(path), ec);
  // Fails for a missing file, such as one deleted from the working tree, or for a link whose
  // target is gone.
  if (ec) return fail("No such file in the working tree: " + path);
  // A link leading outside the repository and a folder both get the same refusal as a bad path.
  if (!path_within(root, full) || !fs::is_regular_file(full, ec)) return refused();
  FileBytes out;
  const auto size = fs::file_size(full, ec);
  if (ec) return fail(ec.message() + ": " + path);
  out.size = size;
  // The stat size is compared first, so an oversized file is never opened.
  if (size > limit) {
    out.too_large = true;
    return out;
  }
  std::ifstream in(full, std::ios::binary);
  if (!in) return fail("Cannot read " + path);
  // The file may grow while it is read; never more than the limit.
  out.bytes.resize(limit + 1);
  in.read(out.bytes.data(), static_cast<std::streamsize>(out.bytes.size()));
  if (in.bad()) return fail("Cannot read " + path);
  out.bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (out.bytes.size() > limit) {
    out.too_large = true;
    out.bytes.clear();
  }
  // This keeps `size` at least as large as the number of bytes actually read, in case the file
  // grew within the limit.
  out.size = std::max<std::uint64_t>(out.size, out.bytes.size());
  return out;
}

// `object` is "<rev>:<path>" or ":<path>"; it stands after --end-of-options, so nothing in it is
// read as an option.
Result<FileBytes> object_bytes(const fs::path& repo, const std::string& object, std::size_t limit) {
  // `cat-file -s` gives the blob's size first, so an oversized object is flagged without its bytes
  // ever being sent.
  auto listed = run_git(repo, {"cat-file", "-s", "--end-of-options", object});
  if (!listed) return listed.failure();
  const auto size = parse_blob_size(*listed);
  if (!size) return fail("Cannot read the size of " + object);
  FileBytes out;
  out.size = *size;
  if (*size > limit) {
    out.too_large = true;
    return out;
  }
  Command c = base_git_command(repo);
  c.args.insert(c.args.end(), {"cat-file", "blob", "--end-of-options", object});
  GitRun how;
  // With the cap at limit + 1, output longer than the limit shows up in the check below even if
  // the object changed since its size was read.
  how.output_cap = limit + 1;
  auto bytes = run_git(c, how);
  if (!bytes) return bytes.failure();
  if (bytes->size() > limit) {
    out.too_large = true;
    return out;
  }
  out.bytes = std::move(*bytes);
  out.size = out.bytes.size();
  return out;
}

}  // namespace

Result<FileBytes> file_bytes(const fs::path& repo, ByteSource source, const std::optional<std::string>& rev,
                             const std::string& path, std::size_t limit) {
  // The path is checked for every source, so index and revision reads also refuse "..", absolute
  // paths and empty paths.
  if (auto checked = check_path(path); !checked) return checked.failure();
  switch (source) {
    case ByteSource::WorkingTree: return working_tree_bytes(repo, path, limit);
    // A leading ':' followed by the path names the file's entry in the index, in git's object
    // syntax.
    case ByteSource::Index: return object_bytes(repo, ":" + path, limit);
    case ByteSource::Revision: break;
  }
  // A revision that starts with '-' would be read as an option by any git that takes it alone.
  if (!rev || rev->empty() || rev->starts_with("-") || rev->find('\0') != std::string::npos)
    return fail("Invalid revision: " + rev.value_or(""));
  // Example: rev "HEAD" and path "img/logo.png" give the object "HEAD:img/logo.png".
  return object_bytes(repo, *rev + ":" + path, limit);
}

std::string file_bytes_json(const FileBytes& file) {
  // The starting capacity is the base64 length of the bytes plus room for the keys and other
  // values.
  JsonWriter w(file.bytes.size() / 3 * 4 + 64);
  w.begin_object().key("size").number(file.size).key("tooLarge").boolean(file.too_large).key("data");
  // A side that was too large has no bytes, so `data` is sent as null rather than as an empty
  // string.
  if (file.too_large) w.null();
  else w.string(encode_base64(file.bytes));
  w.end_object();
  return w.take();
}

// The handler leaves `limit` out, so calls from the page always use `kFileBytesLimit`.
void register_file_bytes_command(bridge::CommandTable& table) {
  using bridge::ArgType;
  table.add({"file_bytes",
             bridge::Runs::Task,
             {{"repo", ArgType::Text}, {"source", ArgType::Text}, {"rev", ArgType::TextOrNull}, {"path", ArgType::Text}},
             [](const bridge::Args& a) -> Result<std::string> {
               const auto source = byte_source(a.text("source"));
               // An unknown source fails with this text before anything is read, and the tests
               // compare against it exactly.
               if (!source) return fail("Invalid argument `source` for command `file_bytes`: " + a.text("source"));
               auto file = file_bytes(a.path("repo"), *source, a.text_or_null("rev"), a.text("path"));
               if (!file) return file.failure();
               return file_bytes_json(*file);
             }});
}

}  // namespace ibis::git
