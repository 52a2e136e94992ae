#pragma once
// Paths as the UI and git write them: UTF-8 text. std::filesystem::path built from a plain
// std::string reads it in the system's narrow encoding, which is the local code page on some
// systems and breaks every non-ASCII name; these two go through char8_t instead.
#include <filesystem>
#include <string>
#include <string_view>

namespace ibis {

std::filesystem::path utf8_path(std::string_view text);

// The path as UTF-8 text.
std::string path_text(const std::filesystem::path& path);

// `inner` is `outer` or below it, compared part by part (give both canonical).
bool path_within(const std::filesystem::path& outer, const std::filesystem::path& inner);

}  // namespace ibis
