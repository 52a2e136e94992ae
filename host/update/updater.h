#pragma once
// Self-update: look for a newer version, download and verify it, put it in place, start it. The
// outside world (the executable, the temporary folder, the feed, the CA) comes in as `Where`, so
// tests point it at a temporary folder and a loopback server.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app_version.h"
#include "base/result.h"
#include "update/download.h"
#include "update/feed.h"
#include "update/https_client.h"
#include "update/pending.h"
#include "update/version.h"

namespace ibis::update {

inline constexpr std::string_view kNoOffer = "There is no update to install";
inline constexpr std::string_view kCannotUpdate = "This copy cannot update itself, download the new version from the site";
inline constexpr std::string_view kInstallFailed = "Could not install the update: ";
inline constexpr std::string_view kNothingReady = "There is no update to start";

// The feed is read up to this many bytes.
inline constexpr std::size_t kFeedCap = 65536;

struct Where {
  std::optional<std::filesystem::path> executable;  // nothing when the system cannot tell
  std::filesystem::path temp_dir;                   // empty when the system cannot tell
  std::string feed_base;                            // without a trailing "/"
  HttpsSettings https;
  std::string running_version{kAppVersion};  // offers are compared with the version the program shows
};

// The built-in feed base (a build setting).
std::string_view default_feed_base();

// The download folder of installed copies.
std::filesystem::path download_folder(const std::filesystem::path& temp_dir);

struct Offer {
  std::string version;
  bool installable = false;
};

// Reads the feed for this kind of copy; a newer version becomes the offer in `pending`. Nothing when
// the feed offers no newer version (the earlier offer, if any, stays).
Result<std::optional<Offer>> check(Pending& pending, const Where& where);

// Downloads the offer, verifies it and puts it in place; the ready slot then names it.
Result<void> install(Pending& pending, const Where& where, const Progress& progress);

// Starts the ready update (the installer with "/P", "/UPDATE", "/R"; a swapped executable alone),
// then asks the application to exit.
Result<void> restart(Pending& pending, const std::function<void()>& request_exit);

// At exit: starts an installer that is still waiting, with "/P" and "/UPDATE"; failures are ignored.
void start_waiting_installer(Pending& pending);

// Renames for the swap; a seam so tests can make one fail.
using Rename = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts `downloaded` in the place of `executable`, keeping the old one as "<executable>.old"; when
// the last rename fails the old executable is put back. Fails with the system's text.
Result<void> swap_executable(const std::filesystem::path& executable, const std::filesystem::path& downloaded,
                             const Rename& rename = rename_file);

}  // namespace ibis::update
