#pragma once
// The update feed: which file to ask for, and the `Update` record it holds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ibis::update {

// What the download server offers.
struct Update {
  std::string version;
  std::string file;  // installer file name; only its last component is used
  std::string url;   // always "https://..."
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits

  bool operator==(const Update&) const = default;
};

// The feed's own failure text for values it cannot use.
inline constexpr std::string_view kBadFeed = "latest.json";

// Reads the feed body: the JSON reader's text when the record cannot be read (not JSON, not an
// object, a member missing, repeated or of the wrong type), "latest.json" when its values are unusable.
Result<Update> read_feed(std::string_view body);

// Installed: set up by our installer, which also updates it. Packaged: installed by a package
// manager (or cmake --install), which owns its files and updates it; such a copy only tells of new
// versions. Portable: a lone copy that replaces its own executable.
enum class Copy { Installed, Packaged, Portable, Unknown };

// Decided by a regular file beside the executable: "packaged" makes a packaged copy, else
// "uninstall" an installed one, else it is portable; unknown without a path.
Copy kind_of_copy(const std::optional<std::filesystem::path>& executable);

// "latest-portable.json" for a portable copy, "latest-setup.json" otherwise.
std::string_view feed_file(Copy copy);

// The feed base: `override_value` when given and valid UTF-8, else `built_in`; trailing "/" removed.
std::string feed_base(std::optional<std::string_view> override_value, std::string_view built_in);

// The last path component of the feed's `file` ("/" and "\" both separate); none for an empty
// text, a bare root, "." or a path that ends in "..".
std::optional<std::string> installer_name(std::string_view file);

}  // namespace ibis::update
