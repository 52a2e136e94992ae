/*
 * Implements the update flow around a shared Pending. check reads the feed for this kind of copy
 * and stores a newer Update as the offer. install works on a copy of that offer: it streams the
 * file into a ".part" file through a Download, which checks size and digest, then sets
 * permissions, puts the file in place and fills the ready slot. restart and
 * start_waiting_installer take the ready entry and launch it detached. The calls must come in
 * order: an offer (from check or set_offer) before install, and a ready entry before restart.
 */
#include "update/updater.h"

#include "base/path.h"
#include "platform/files.h"
#include "platform/process.h"

#ifndef IBIS_UPDATE_BASE
#error "IBIS_UPDATE_BASE must be set by the build"
#endif

namespace ibis::update {

namespace fs = std::filesystem;

namespace {

// Every failure after the server has answered gets the same prefix, e.g. "Permission denied"
// becomes "Could not install the update: Permission denied".
Failure install_failure(std::string_view inner) { return fail(std::string(kInstallFailed) + std::string(inner)); }

// GETs `url` into `download`: the client's text when there is no answer, else the download's verdict
// (prefixed, as every failure after the answer).
Result<void> fetch(const std::string& url, const HttpsSettings& https, Download& download) {
  // Each piece goes to download.add, and that call's result becomes the callback's answer to the
  // client.
  auto got = https_get(url, https, [&download](std::string_view piece) { return download.add(piece); });
  // A failure from the client itself, such as the 404 in the tests, is passed on without the
  // install prefix.
  if (!got) return got.failure();
  // The error the client reports after the answer began (for instance a dropped connection) goes
  // to finish, so the download gives the single verdict on the file.
  auto done = download.finish(got->error);
  if (!done) return install_failure(done.error());
  return {};
}

Result<void> set_mode(const fs::path& file, fs::perms mode) {
  std::error_code ec;
  fs::permissions(file, mode, fs::perm_options::replace, ec);
  if (ec) return install_failure(ec.message());
  return {};
}

Result<void> install_portable(Pending& pending, const Where& where, const Update& offer, const Progress& progress) {
  const fs::path& executable = *where.executable;
  // The part file is a hidden sibling, e.g. "app/ibis-git" gives "app/.ibis-git.part". Keeping it
  // in the same folder means the swap's renames stay within one filesystem.
  const fs::path part = executable.parent_path() / utf8_path("." + path_text(executable.filename()) + ".part");
  Download download(part, offer.size, offer.sha256, progress);
  if (auto r = fetch(offer.url, where.https, download); !r) return r;
  // The new executable runs with the same permissions as the one it replaces.
  std::error_code ec;
  fs::perms mode = fs::status(executable, ec).permissions();
  // When the current mode cannot be read, 0755 is used instead.
  if (ec || mode == fs::perms::unknown) mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec;
  // The mode is set before the swap, so the file already has the right permissions when it takes
  // the executable's name.
  if (auto r = set_mode(part, mode); !r) return r;
  // A failed swap leaves the ready slot untouched, so nothing can be started.
  if (auto r = swap_executable(executable, part); !r) return install_failure(r.error());
  // The ready path is the executable's own path, which now holds the new program.
  pending.set_ready({Ready::Kind::Portable, executable});
  return {};
}

Result<void> install_installer(Pending& pending, const Where& where, const Update& offer, const Progress& progress) {
  const auto name = installer_name(offer.file);
  // A file name with no last component, such as "..", "" or "/", is reported as a bad feed rather
  // than an install failure.
  if (!name) return fail(std::string(kBadFeed));
  // Without this check, an empty temp_dir would make the download folder a relative path.
  if (where.temp_dir.empty()) return install_failure("the temporary folder cannot be found");
  const fs::path folder = download_folder(where.temp_dir);
  // The temporary folder may be shared with other users (/tmp): the download folder must be ours
  // alone, or they could swap the verified installer.
  if (auto r = platform::make_private_folder(folder); !r) return install_failure(r.error());
  const fs::path part = folder / ("." + *name + ".part");
  // Only the rename below gives a verified file this name; it replaces a stale installer already
  // there.
  const fs::path installer = folder / *name;
  Download download(part, offer.size, offer.sha256, progress);
  if (auto r = fetch(offer.url, where.https, download); !r) return r;
  // 0700: the installer can be run only by its owner.
  if (auto r = set_mode(part, fs::perms::owner_all); !r) return r;
  if (auto ec = rename_file(part, installer)) return install_failure(ec.message());
  pending.set_ready({Ready::Kind::Installer, installer});
  return {};
}

}  // namespace

std::string_view default_feed_base() { return IBIS_UPDATE_BASE; }

fs::path download_folder(const fs::path& temp_dir) { return temp_dir / "ibis-git-update"; }

Result<std::optional<Offer>> check(Pending& pending, const Where& where) {
  const Copy copy = kind_of_copy(where.executable);
  const std::string url = where.feed_base + "/" + std::string(feed_file(copy));
  std::string body;
  auto got = https_get(url, where.https, [&body](std::string_view piece) {
    // body never grows past kFeedCap, so the subtraction cannot wrap. E.g. with 65530 bytes held,
    // a 100-byte piece adds only 6, and returning false stops the read.
    body.append(piece.substr(0, kFeedCap - body.size()));
    return body.size() < kFeedCap;
  });
  if (!got) return got.failure();
  // An error reported after the answer began is returned with the feed URL in front.
  if (got->error) return fail(url + ": " + *got->error);
  auto update = read_feed(body);
  if (!update) return update.failure();
  // An equal or older version returns an empty optional and leaves any earlier offer in place.
  if (compare_versions(update->version, where.running_version) <= 0) return std::optional<Offer>();
  // Packaged and unknown copies still hear of the offer, but it is marked as not installable.
  Offer offer{update->version, copy == Copy::Installed || copy == Copy::Portable};
  // The Offer is built first because *update is moved from here.
  pending.set_offer(std::move(*update));
  return std::optional<Offer>(std::move(offer));
}

Result<void> install(Pending& pending, const Where& where, const Progress& progress) {
  // A copy: a check running meanwhile may replace the offer without disturbing this download.
  const auto offer = pending.offer();
  if (!offer) return fail(std::string(kNoOffer));
  // The Unknown and Packaged cases fail before anything is downloaded or created.
  switch (kind_of_copy(where.executable)) {
    case Copy::Unknown:
    case Copy::Packaged: return fail(std::string(kCannotUpdate));
    case Copy::Portable: return install_portable(pending, where, *offer, progress);
    case Copy::Installed: return install_installer(pending, where, *offer, progress);
  }
  // Reached only for a value outside the enumerators.
  return fail(std::string(kCannotUpdate));
}

Result<void> restart(Pending& pending, const std::function<void()>& request_exit) {
  // The slot is emptied before the start is tried, so a failed start cannot be retried: the next
  // call gets kNothingReady.
  const auto ready = pending.take_ready();
  if (!ready) return fail(std::string(kNothingReady));
  std::vector<std::string> args;
  // A swapped executable gets no arguments.
  if (ready->kind == Ready::Kind::Installer) args = {"/P", "/UPDATE", "/R"};
  if (auto started = platform::start_detached(ready->path, args); !started) return started;
  // request_exit is not called when the start fails, and an empty function is skipped.
  if (request_exit) request_exit();
  return {};
}

void start_waiting_installer(Pending& pending) {
  // Only an installer is taken; a portable entry stays in the slot. A failed start is dropped
  // because the process is exiting.
  if (const auto ready = pending.take_ready(Ready::Kind::Installer)) (void)platform::start_detached(ready->path, {"/P", "/UPDATE"});
}

std::error_code rename_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

Result<void> swap_executable(const fs::path& executable, const fs::path& downloaded, const Rename& rename) {
  fs::path old = executable;
  old += ".old";
  std::error_code ignored;
  // An earlier ".old" is removed first; the error is ignored because often there is none.
  fs::remove(old, ignored);
  // If this first rename fails, nothing has moved.
  if (auto ec = rename(executable, old)) return fail(ec.message());
  if (auto ec = rename(downloaded, executable)) {
    (void)rename(old, executable);
    return fail(ec.message());
  }
  return {};
}

}  // namespace ibis::update
