#pragma once
// The UI's files, compiled into the program (the generated ui_files.cpp); nothing is read from disk.
#include <span>
#include <string_view>

namespace ibis::shell {

struct EmbeddedFile {
  std::string_view path;  // relative to the UI root, with '/', e.g. "assets/index-1a2b.js"
  std::string_view mime;
  std::string_view data;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embedded_files();

// The file for a request path: a leading '/' is ignored and "" means "index.html". Paths with
// "." or ".." segments, backslashes or NUL match nothing.
const EmbeddedFile* find_embedded(std::string_view request_path);

}  // namespace ibis::shell
