/*
 * Drives check, install, restart, start_waiting_installer, swap_executable and the command table
 * against a loopback HTTPS server and a temporary folder. The fixture creates a fake executable
 * "app/ibis-git" with mode 0755 and a "tmp" folder, and points Where at the server and its CA,
 * with the running version fixed at 0.81.0. offer() serves a body and stores an Update straight
 * into pending, skipping check. Marker files beside the executable choose the kind of copy: an
 * uninstall program makes it installed, and a "packaged" file makes it packaged. Started programs
 * are shell scripts whose arguments are polled for with wait_for_file.
 */
#include "update/updater.h"

#include "app_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "platform/environment.h"
#include "platform/process.h"
#include "testing/temp_dir.h"
#include "update/commands.h"
#include "update/loopback_server.h"

namespace ibis::update {
namespace {

namespace fs = std::filesystem;
using ibis::testing::read_file;
using ibis::testing::write_file;
using ibis::testing::write_script;

// The program an update starts runs on its own; its record shows up once it has run.
std::optional<std::string> wait_for_file(const fs::path& path) {
  // 1000 tries of 20 ms each give a started program up to 20 seconds to run.
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(path)) return read_file(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// A shell script that writes its argument count and arguments to `record`.
std::string recorder(const fs::path& record) {
  // The script writes to ".tmp" and then moves it into place, so wait_for_file never reads a
  // half-written record. Two arguments "/P" and "/UPDATE" give "2|/P|/UPDATE|".
  return "printf '%s|' \"$#\" \"$@\" > '" + record.string() + ".tmp' && mv '" + record.string() + ".tmp' '" +
         record.string() + "'\n";
}

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // Fills the body with deterministic letters so that a wrong or shifted block changes the digest;
  // e.g. i=0 gives 'a' and i=1 gives 'h'.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  return s;
}

std::string feed_json(const std::string& version, const std::string& url, std::uint64_t size, const std::string& sha,
                      const std::string& file = "ibis-git-setup") {
  // Values are pasted in without escaping, so callers pass plain strings.
  return R"({"version":")" + version + R"(","file":")" + file + R"(","url":")" + url + R"(","size":)" +
         std::to_string(size) + R"(,"sha256":")" + sha + "\"}";
}

bool is_executable(const fs::path& p) {
  struct stat st {};
  // Only the owner's execute bit is checked.
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(exe, "old program");
    // 0755 is the mode a portable install must carry over to the new executable.
    fs::permissions(exe, fs::perms(0755));
    fs::create_directories(dir / "tmp");
  }

  Where where() const {
    Where w;
    w.executable = exe;
    w.temp_dir = dir / "tmp";
    w.feed_base = server.base();
    w.https.ca_file = server.ca_file();
    // The version the offers below are compared with, whatever this build's own version is.
    w.running_version = "0.81.0";
    return w;
  }
  // An empty uninstall program beside the executable makes the copy count as installed.
  void make_installed() const { write_file(dir / "app" / ("uninstall" + std::string(platform::kProgramSuffix)), ""); }

  // Serves `body` as the update file and offers it with `size` and the digest of `digest_of`.
  void offer(const std::string& body, std::uint64_t size, const std::string& digest_of,
             const std::string& file = "ibis-git-setup") {
    server.serve("/dl/file", {200, body, {}});
    // The offer is always version 0.82.0, newer than the fixture's 0.81.0.
    pending.set_offer(Update{"0.82.0", file, server.base() + "/dl/file", size, sha256_hex(digest_of)});
  }

  Result<void> install_recording() { return install(pending, where(), [this](std::uint64_t p) { progress.push_back(p); }); }

  ibis::testing::TempDir dir;
  loopback::HttpsServer server{dir.path()};
  fs::path exe = dir / "app" / "ibis-git";
  Pending pending;
  std::vector<std::uint64_t> progress;
};

// ---- update_check

TEST_F(UpdaterTest, NewerVersionBecomesTheOffer) {
  const auto sha = std::string(64, 'c');
  server.serve("/latest-portable.json", {200, feed_json("0.82.0", "https://dl.test/p", 5, sha), {}});
  auto offer = check(pending, where());
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->version, "0.82.0");
  // A portable copy (no marker) is installable.
  EXPECT_TRUE((*offer)->installable);
  EXPECT_EQ(pending.offer(), (Update{"0.82.0", "ibis-git-setup", "https://dl.test/p", 5, sha}));
  // Only the feed was requested; check never fetches the offered URL.
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/latest-portable.json"});
}

TEST_F(UpdaterTest, InstalledAndUnknownCopiesReadTheSetupFeed) {
  server.serve("/latest-setup.json", {200, feed_json("0.81.1", "https://dl.test/s", 5, std::string(64, 'd')), {}});
  // An installed copy and a copy with no known executable both request "latest-setup.json".
  make_installed();
  auto installed = check(pending, where());
  ASSERT_TRUE(installed && *installed) << (installed ? "" : installed.error());
  EXPECT_TRUE((*installed)->installable);

  auto unknown_where = where();
  unknown_where.executable.reset();
  auto unknown = check(pending, unknown_where);
  ASSERT_TRUE(unknown && *unknown) << (unknown ? "" : unknown.error());
  // A copy of unknown kind hears of the version but cannot install it.
  EXPECT_FALSE((*unknown)->installable);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"/latest-setup.json", "/latest-setup.json"}));
}

// A copy that a package manager installed hears of new versions but leaves its files to the package
// manager: nothing is downloaded, nothing beside the program is touched.
TEST_F(UpdaterTest, PackagedCopyTellsOfTheOfferButDoesNotInstallIt) {
  write_file(dir / "app" / "packaged", "");
  make_installed();  // the package marker wins over an installer's
  server.serve("/latest-setup.json", {200, feed_json("0.82.0", server.base() + "/dl/file", 1, std::string(64, 'd')), {}});
  auto offer = check(pending, where());
  ASSERT_TRUE(offer && *offer) << (offer ? "" : offer.error());
  EXPECT_EQ((*offer)->version, "0.82.0");
  EXPECT_FALSE((*offer)->installable);

  auto done = install_recording();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "This copy cannot update itself, download the new version from the site");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/latest-setup.json"});
  // The download folder is never created, so nothing is written under the temporary folder.
  EXPECT_FALSE(fs::exists(dir / "tmp" / "ibis-git-update"));
  EXPECT_EQ(read_file(exe), "old program");
  EXPECT_FALSE(pending.take_ready());
}

TEST_F(UpdaterTest, NoNewerVersionIsNullAndLeavesTheOfferAlone) {
  const Update earlier{"0.81.5", "f", "https://dl.test/e", 1, std::string(64, 'e')};
  // Equal, older, and "0.81" (which compares as not newer) all give no offer.
  for (const char* version : {"0.81.0", "0.80.99", "0.81"}) {
    pending.set_offer(earlier);
    server.serve("/latest-portable.json", {200, feed_json(version, "https://dl.test/p", 5, std::string(64, 'c')), {}});
    auto offer = check(pending, where());
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(*offer) << version;
    // The offer set before each check is still there afterwards.
    EXPECT_EQ(pending.offer(), earlier);
  }
}

TEST_F(UpdaterTest, UpperCaseDigestIsAccepted) {
  server.serve("/latest-portable.json", {200, feed_json("0.82.0", "https://dl.test/p", 5, std::string(64, 'F')), {}});
  auto offer = check(pending, where());
  ASSERT_TRUE(offer && *offer) << (offer ? "" : offer.error());
  // A digest in upper case is stored in lower case.
  EXPECT_EQ(pending.offer()->sha256, std::string(64, 'f'));
}

TEST_F(UpdaterTest, UnusableFeedsFailWithoutTouchingTheOffer) {
  const std::string sha(64, 'c');
  struct Case {
    std::string body;
    std::string says;
  };
  // An http URL, an empty version and a 63-digit digest fail with just "latest.json". A missing
  // member and cut-off JSON fail with the parser's text.
  const Case cases[] = {
      {feed_json("0.82.0", "http://dl.test/p", 5, sha), "latest.json"},
      {feed_json("", "https://dl.test/p", 5, sha), "latest.json"},
      {feed_json("0.82.0", "https://dl.test/p", 5, sha.substr(1)), "latest.json"},
      {R"({"version":"0.82.0","file":"f","url":"https://dl.test/p","size":5})", "missing member `sha256`"},
      {"{\"version\": \"0.82.0\",", "parse error"},
  };
  for (const auto& c : cases) {
    server.serve("/latest-portable.json", {200, c.body, {}});
    auto offer = check(pending, where());
    ASSERT_FALSE(offer) << c.body;
    if (c.says == "latest.json") EXPECT_EQ(offer.error(), "latest.json");
    else EXPECT_NE(offer.error().find(c.says), std::string::npos) << offer.error();
    // A failed check never sets an offer.
    EXPECT_FALSE(pending.offer());
  }
}

TEST_F(UpdaterTest, MissingFeedIsTheClientsTextNamingTheUrl) {
  auto offer = check(pending, where());
  ASSERT_FALSE(offer);
  // No route is served, so the server answers 404 and the error names the full feed URL.
  EXPECT_EQ(offer.error(), server.base() + "/latest-portable.json: status code 404");
}

TEST_F(UpdaterTest, OnlyTheFirst64KiBOfTheFeedAreRead) {
  const std::string record = feed_json("0.82.0", "https://dl.test/p", 5, std::string(64, 'c'));
  // The record fills the cap exactly; what follows would not parse.
  const std::string filled = record + std::string(kFeedCap - record.size(), ' ') + "garbage";
  server.serve("/latest-portable.json", {200, filled, {}});
  auto offer = check(pending, where());
  ASSERT_TRUE(offer && *offer) << (offer ? "" : offer.error());

  // A record that ends past the cap is cut short.
  const std::string longer = record.substr(0, record.size() - 1) + R"(,"notes":")" + std::string(kFeedCap, 'n') + "\"}";
  server.serve("/latest-portable.json", {200, longer, {}});
  auto cut = check(pending, where());
  ASSERT_FALSE(cut);
  EXPECT_NE(cut.error().find("parse error"), std::string::npos) << cut.error();
}

// ---- update_install, portable copy

TEST_F(UpdaterTest, PortableInstallSwapsTheExecutable) {
  // 2.5 blocks of 1 MiB give progress 40, 80 and then 100 when the short last block ends.
  const std::string body = pattern(5 * kBlockSize / 2);
  offer(body, body.size(), body);
  auto done = install_recording();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(exe), body);
  EXPECT_TRUE(is_executable(exe));
  EXPECT_EQ(read_file(exe.string() + ".old"), "old program");
  // The part file is gone once the swap has renamed it.
  EXPECT_FALSE(fs::exists(dir / "app" / ".ibis-git.part"));
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{40, 80, 100}));  // after each block of 1 MiB

  // A second install replaces the earlier ".old" file.
  offer("newer", 5, "newer");
  ASSERT_TRUE(install_recording());
  EXPECT_EQ(read_file(exe), "newer");
  EXPECT_EQ(read_file(exe.string() + ".old"), body);
}

// The program is the one file the swap replaces: the new executable carries its own window module,
// and the one an older layout left beside it is never loaded.
TEST_F(UpdaterTest, SwappedInProgramOpensTheWindowModuleItCarries) {
  const auto program = platform::environment_variable("IBIS_GIT_BINARY");
  // This test needs a real program binary and is skipped without one.
  if (!program) GTEST_SKIP() << "IBIS_GIT_BINARY is not set";
  write_file(dir / "app" / "ibis-git-shell.so", "the window module of an older version");
  const fs::path downloaded = dir / "app" / ".ibis-git.part";
  fs::copy_file(*program, downloaded);
  auto swapped = swap_executable(exe, downloaded);
  ASSERT_TRUE(swapped) << swapped.error();

  platform::ProcessSpec serve;
  serve.program = exe.string();
  serve.args = {"--serve", "--port", "0"};
  serve.env = {{"HOME", (dir / "home").string()}, {"XDG_DATA_HOME", (dir / "home" / "data").string()}};
  // The swapped-in binary is run in serve mode; its first stdout line, read one byte at a time up
  // to 200, must be a local URL with a 64-digit token.
  auto browser_mode = platform::spawn(serve);
  ASSERT_TRUE(browser_mode) << browser_mode.error();
  std::string line;
  char c = 0;
  while (line.size() < 200 && c != '\n' && platform::read_some(browser_mode->stdout_fd(), &c, 1) == 1) line += c;
  browser_mode->kill();
  (void)browser_mode->wait();
  EXPECT_TRUE(std::regex_match(line, std::regex("http://127\\.0\\.0\\.1:\\d+/#token=[0-9a-f]{64}\n"))) << line;
}

TEST_F(UpdaterTest, DamagedDownloadsLeaveTheExecutableAlone) {
  const std::string damaged = "Could not install the update: The downloaded file is damaged (size or checksum), so the update was not installed";
  // The offered size is 1.5 blocks; the full body is 3 blocks.
  const std::size_t size = 3 * kBlockSize / 2;
  const std::string body = pattern(3 * kBlockSize);
  struct Case {
    std::string name;
    std::string served;
    std::uint64_t size;
    std::string digest_of;
  };
  const Case cases[] = {
      {"longer than size", body, size, body.substr(0, size)},
      {"shorter than size", body.substr(0, size - 1), size, body.substr(0, size - 1)},
      {"wrong digest", body.substr(0, size), size, "something else"},
  };
  for (const auto& c : cases) {
    progress.clear();
    offer(c.served, c.size, c.digest_of);
    auto done = install_recording();
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), damaged) << c.name;
    EXPECT_EQ(read_file(exe), "old program") << c.name;
    // No ".old" file exists, so the swap was never reached.
    EXPECT_FALSE(fs::exists(exe.string() + ".old")) << c.name;
    EXPECT_FALSE(pending.take_ready()) << c.name;
  }
  // The longer body was cut off at the first block past the size, not read to its end.
  progress.clear();
  offer(body, size, body.substr(0, size));
  ASSERT_FALSE(install_recording());
  // The part file stays after the failure. Its size is between 1.5 and 2.5 blocks, so reading
  // stopped after the first block that went past the offered size.
  const auto kept = fs::file_size(dir / "app" / ".ibis-git.part");
  EXPECT_GT(kept, size);
  EXPECT_LT(kept, size + kBlockSize);
  ASSERT_FALSE(progress.empty());
  // 1 block of 1.5 is 66 percent after the fraction is dropped.
  EXPECT_EQ(progress.front(), 66u);
  EXPECT_GE(progress.back(), 100u);
}

// The connection drops in the middle of the download: portable and installed copies alike fail
// with the client's text, the program is left as it was and nothing is ready to start.
TEST_F(UpdaterTest, DownloadCutShortLeavesEverythingAsItWas) {
  const std::string body = pattern(3 * kBlockSize);
  for (const bool installed : {false, true}) {
    // The second pass runs as an installed copy, with the marker written.
    if (installed) make_installed();
    server.serve("/dl/file", {200, body, {}, kBlockSize + 1000});
    pending.set_offer(Update{"0.82.0", "ibis-git-setup", server.base() + "/dl/file", body.size(), sha256_hex(body)});
    auto done = install_recording();
    ASSERT_FALSE(done) << installed;
    // rfind at position 0 checks for the prefix: the client's text comes after it.
    EXPECT_EQ(done.error().rfind("Could not install the update: ", 0), 0u) << done.error();
    EXPECT_EQ(read_file(exe), "old program") << installed;
    EXPECT_FALSE(fs::exists(exe.string() + ".old")) << installed;
    // No installer was saved in the download folder either.
    EXPECT_FALSE(fs::exists(dir / "tmp" / "ibis-git-update" / "ibis-git-setup")) << installed;
    EXPECT_FALSE(pending.take_ready()) << installed;
  }
}

TEST_F(UpdaterTest, DownloadThatIsNotThereIsTheClientsText) {
  // "/dl/none" is never served, so the download gets a 404.
  pending.set_offer(Update{"0.82.0", "f", server.base() + "/dl/none", 5, sha256_hex("12345")});
  auto done = install_recording();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), server.base() + "/dl/none: status code 404");
  // A 404 leaves no part file behind.
  EXPECT_FALSE(fs::exists(dir / "app" / ".ibis-git.part"));
}

TEST_F(UpdaterTest, FailingFinalRenamePutsTheOldExecutableBack) {
  const fs::path part = dir / "app" / ".ibis-git.part";
  write_file(part, "new program");
  // Only the second rename, of the part file, is refused. The first rename has already moved the
  // executable to ".old", so the rollback has to restore it.
  const auto refuse_the_swap = [&](const fs::path& from, const fs::path& to) {
    if (from == part) return std::make_error_code(std::errc::permission_denied);
    return rename_file(from, to);
  };
  auto done = swap_executable(exe, part, refuse_the_swap);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(read_file(exe), "old program");
  // ".old" was moved back, and the downloaded file is left untouched.
  EXPECT_FALSE(fs::exists(exe.string() + ".old"));
  EXPECT_EQ(read_file(part), "new program");

  // The first rename failing leaves everything where it was.
  const auto refuse_all = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::io_error); };
  ASSERT_FALSE(swap_executable(exe, part, refuse_all));
  EXPECT_EQ(read_file(exe), "old program");
}

// ---- update_install, installed copy

TEST_F(UpdaterTest, InstalledCopySavesTheInstallerUnderTheLastComponentAndRunsItAtExit) {
  make_installed();
  const fs::path record = dir / "installer-args";
  // The served installer is a shell script that records the arguments it is started with.
  const std::string installer_body = "#!/bin/sh\n" + recorder(record);
  const fs::path folder = dir / "tmp" / "ibis-git-update";
  // A stale installer already sits under the final name; the install must replace it.
  write_file(folder / "ibis-git-setup", "stale installer");
  // The offered file name has folders in it; only "ibis-git-setup" is used.
  offer(installer_body, installer_body.size(), installer_body, "builds/0.82.0/ibis-git-setup");

  auto done = install_recording();
  ASSERT_TRUE(done) << done.error();
  const fs::path installer = folder / "ibis-git-setup";
  EXPECT_EQ(read_file(installer), installer_body);
  EXPECT_TRUE(is_executable(installer));
  EXPECT_FALSE(fs::exists(folder / ".ibis-git-setup.part"));
  // The download folder's mode must be exactly 0700.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(read_file(exe), "old program");
  // A body smaller than one block reports progress once, at 100.
  EXPECT_EQ(progress, std::vector<std::uint64_t>{100});

  // Closing the application starts the waiting installer, without "/R".
  start_waiting_installer(pending);
  // The installer receives exactly "/P" and "/UPDATE".
  EXPECT_EQ(wait_for_file(record), "2|/P|/UPDATE|");
  EXPECT_FALSE(pending.take_ready());
}

TEST_F(UpdaterTest, InstallerNameWithoutALastComponentIsLatestJson) {
  make_installed();
  // None of these names has a usable last component.
  for (const char* file : {"..", "dir/..", "", "/"}) {
    offer("x", 1, "x", file);
    auto done = install_recording();
    ASSERT_FALSE(done) << file;
    EXPECT_EQ(done.error(), "latest.json") << file;
  }
}

TEST_F(UpdaterTest, DownloadFolderMustBeOurOwnRealFolder) {
  make_installed();
  fs::create_directories(dir / "elsewhere");
  // A symlink in place of the download folder must be refused, so nothing lands in the folder it
  // points to.
  fs::create_directory_symlink(dir / "elsewhere", dir / "tmp" / "ibis-git-update");
  offer("x", 1, "x");
  auto done = install_recording();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().rfind("Could not install the update: ", 0), 0u) << done.error();
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

  // A folder of ours that others may write to is made private.
  fs::remove(dir / "tmp" / "ibis-git-update");
  fs::create_directory(dir / "tmp" / "ibis-git-update");
  // A real folder of ours with mode 0777 is accepted but narrowed to 0700.
  fs::permissions(dir / "tmp" / "ibis-git-update", fs::perms(0777));
  ASSERT_TRUE(install_recording());
  EXPECT_EQ(fs::status(dir / "tmp" / "ibis-git-update").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(UpdaterTest, InstallNeedsAnOfferAndAKnownCopy) {
  auto none = install_recording();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "There is no update to install");

  offer("x", 1, "x");
  auto unknown_where = where();
  unknown_where.executable.reset();
  // An empty progress function is passed. The copy's kind is unknown, so install fails and the
  // server is never contacted.
  auto unknown = install(pending, unknown_where, {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "This copy cannot update itself, download the new version from the site");
  EXPECT_TRUE(server.requests().empty());
}

// ---- update_restart and the exit handler

TEST_F(UpdaterTest, RestartStartsTheReadyUpdateOnceAndAsksToExit) {
  struct Case {
    Ready::Kind kind;
    std::string args;
  };
  for (const auto& c : {Case{Ready::Kind::Portable, "0|"}, Case{Ready::Kind::Installer, "3|/P|/UPDATE|/R|"}}) {
    // Files are named by the case's first character ("0" or "3"), so the two cases do not share a
    // record.
    const fs::path record = dir / ("record-" + c.args.substr(0, 1));
    const fs::path program = dir / ("program-" + c.args.substr(0, 1));
    write_script(program, recorder(record));
    pending.set_ready({c.kind, program});
    int exits = 0;
    const auto request_exit = [&exits] { ++exits; };

    auto first = restart(pending, request_exit);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(wait_for_file(record), c.args);

    // The first restart emptied the slot, so the second finds nothing and does not ask to exit
    // again.
    auto second = restart(pending, request_exit);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "There is no update to start");
    EXPECT_EQ(exits, 1);
  }
}

TEST_F(UpdaterTest, ProgramThatCannotStartIsTheSystemsTextAndNoExit) {
  // A program that does not exist gives the system's text and no exit request, and the slot is
  // still emptied.
  pending.set_ready({Ready::Kind::Installer, dir / "tmp" / "gone"});
  int exits = 0;
  auto done = restart(pending, [&exits] { ++exits; });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "No such file or directory");
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(restart(pending, {}).error(), "There is no update to start");

  write_file(dir / "not-executable", "data");
  pending.set_ready({Ready::Kind::Portable, dir / "not-executable"});
  // A file without execute permission fails with "Permission denied".
  EXPECT_EQ(restart(pending, {}).error(), "Permission denied");
}

TEST_F(UpdaterTest, ExitHandlerLeavesAPortableUpdateAlone) {
  pending.set_ready({Ready::Kind::Portable, exe});
  // The exit handler leaves a portable entry in the slot.
  start_waiting_installer(pending);
  const auto ready = pending.take_ready();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->kind, Ready::Kind::Portable);
  start_waiting_installer(pending);  // nothing ready: nothing happens
}

// ---- the commands

TEST(UpdateCommands, CheckAndRestartThroughTheTable) {
  ibis::testing::TempDir dir;
  loopback::HttpsServer server(dir.path());
  // The feed path follows the kind of the test binary itself.
  const auto feed = std::string("/") + std::string(feed_file(kind_of_copy(platform::executable_path())));
  // Through the table the running version is this build's own: one part more is newer.
  const std::string newer = std::string(kAppVersion) + ".1";
  server.serve(feed, {200, feed_json(newer, "https://dl.test/p", 5, std::string(64, 'c')), {}});
  // The base is given with trailing slashes, yet the only request recorded is the plain feed path.
  ibis::testing::ScopedEnv base("ZEVODAV_UPDATE_BASE", (server.base() + "//").c_str());
  // SSL_CERT_FILE points the client at the loopback server's CA.
  ibis::testing::ScopedEnv bundle("SSL_CERT_FILE", server.ca_file().c_str());

  Services services;
  int exits = 0;
  services.request_exit = [&exits] { ++exits; };
  bridge::CommandTable table;
  register_commands(table, services);
  // Registering the commands adds one exit handler.
  EXPECT_EQ(services.on_exit.size(), 1u);

  auto offer = table.find("update_check")->handler(bridge::Args{});
  ASSERT_TRUE(offer) << offer.error();
  // The offer comes back as JSON with "installable" true.
  EXPECT_EQ(*offer, R"({"version":")" + newer + R"(","installable":true})");
  EXPECT_EQ(server.requests(), std::vector<std::string>{feed});

  server.serve(feed, {200, feed_json(std::string(kAppVersion), "https://dl.test/p", 5, std::string(64, 'c')), {}});
  auto same = table.find("update_check")->handler(bridge::Args{});
  ASSERT_TRUE(same) << same.error();
  // The same version as this build gives "null".
  EXPECT_EQ(*same, "null");

  auto restart_result = table.find("update_restart")->handler(bridge::Args{});
  ASSERT_FALSE(restart_result);
  EXPECT_EQ(restart_result.error(), "There is no update to start");
  // update_restart must run with Runs::Direct.
  EXPECT_EQ(table.find("update_restart")->runs, bridge::Runs::Direct);
  EXPECT_EQ(exits, 0);
  // The exit handler with nothing waiting starts nothing.
  services.on_exit.front()();  // nothing waiting: nothing to start
}

}  // namespace
}  // namespace ibis::update
