// The terminal's pseudo-console, its job object and the choice of shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/path.h"
#include "platform/process.h"
#include "platform/pty.h"
#include "platform/windows/shell.h"
#include "testing/temp_dir.h"

namespace ibis::platform {
namespace {

using namespace std::chrono_literals;

// Path of the child helper program, expected to sit in the same folder as the running test
// executable.
std::string helper() { return path_text(executable_path()->parent_path() / "windows_child_helper.exe"); }

// The helper runs with its own path as argv[0], followed by the given arguments, on a 100 by 30
// console.
PtySpec helper_spec(std::vector<std::string> args, const std::filesystem::path& folder) {
  PtySpec launch;
  launch.program = helper();
  launch.argv = {helper()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.folder = folder;
  launch.cols = 100;
  launch.rows = 30;
  return launch;
}

// Everything the console shows until it is stopped (after the child ended).
std::string read_until_stopped(PtyMaster& master) {
  std::string out;
  char buffer[8192];
  while (true) {
    auto n = master.read(buffer, sizeof buffer);
    // An empty result or zero bytes both end the loop, so the text gathered so far is returned
    // either way.
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

// The folder has a Cyrillic name so that non-ASCII working folders are exercised.
TEST(PseudoConsole, RunsInItsFolderAndEndsWhenStopped) {
  testing::TempDir dir;
  const auto folder = dir.path() / utf8_path("терминал");
  std::filesystem::create_directory(folder);
  auto pty = spawn_in_pty(helper_spec({"exit", "0"}, folder));
  ASSERT_TRUE(pty) << pty.error();
  std::string seen;
  // The read blocks until output arrives or the console is stopped, so it runs on its own thread
  // while this one waits for the child.
  std::thread reader([&] { seen = read_until_stopped(*pty->master); });
  pty->process->wait();
  // The reader only returns once the console is stopped, so join would hang without this call.
  pty->master->stop();  // what the terminal does once the shell has ended
  reader.join();
  EXPECT_FALSE(pty->master->write_all("late"));  // stopped: writes fail
}

// The helper is asked to sleep far longer than the 30 seconds allowed, so only terminate can end
// it in time.
TEST(PseudoConsole, TerminateEndsTheWholeJob) {
  testing::TempDir dir;
  auto pty = spawn_in_pty(helper_spec({"sleep", "60000"}, dir.path()));
  ASSERT_TRUE(pty) << pty.error();
  const auto start = std::chrono::steady_clock::now();
  pty->process->terminate();
  pty->process->wait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  pty->process->terminate();  // after the wait: nothing happens
  // The console is still stopped, as after any ended shell.
  pty->master->stop();
}

// A missing folder must give a non-empty system message. An empty folder path and a program that
// does not exist must also fail to start.
TEST(PseudoConsole, StartFailuresAreTheSystemsText) {
  testing::TempDir dir;
  auto missing_folder = spawn_in_pty(helper_spec({"exit", "0"}, dir / "missing"));
  ASSERT_FALSE(missing_folder);
  EXPECT_FALSE(missing_folder.error().empty());
  auto empty_folder = spawn_in_pty(helper_spec({"exit", "0"}, std::filesystem::path()));
  ASSERT_FALSE(empty_folder);
  PtySpec missing_program = helper_spec({}, dir.path());
  missing_program.program = path_text(dir / "missing.exe");
  EXPECT_FALSE(spawn_in_pty(missing_program));
}

TEST(ChooseShell, GitOnPathThenProgramFilesThenPowerShell) {
  testing::TempDir dir;
  const auto touch = [&dir](const char* rel) { testing::write_file(dir / rel, ""); };
  touch("Portable/cmd/git.exe");
  touch("Portable/usr/bin/bash.exe");
  touch("Lonely/git.exe");
  touch("Program Files/Git/bin/bash.exe");
  touch("Other/bin/git.exe");
  touch("Other/bin/bash.exe");
  const auto p = [&dir](const char* rel) { return (dir / rel).wstring(); };

  // The first git.exe on PATH, walking up from its folder: usr\bin\bash.exe one level up.
  auto portable = win::choose_shell(p("Nothing") + L";" + p("Portable/cmd") + L";" + p("Other/bin"), p("Program Files"));
  // Nothing has no git.exe. Portable/cmd has one, but neither cmd/bin/bash.exe nor
  // cmd/usr/bin/bash.exe exists there, so one level up Portable/usr/bin/bash.exe is chosen and
  // Other/bin is never reached.
  EXPECT_EQ(utf8_path(portable.program), dir / "Portable/usr/bin/bash.exe");
  // Bash gets its own path as argv[0], then the login and interactive flags.
  EXPECT_THAT(portable.argv, ::testing::ElementsAre(portable.program, "--login", "-i"));
  EXPECT_THAT(portable.env, ::testing::ElementsAre(std::pair<std::string, std::string>("CHERE_INVOKING", "1")));

  // From Other\bin, one level up: Other\bin\bash.exe.
  auto other = win::choose_shell(p("Other/bin"), std::nullopt);
  // At Other/bin, neither bin/bash.exe nor usr/bin/bash.exe exists below it, so the walk goes up
  // to Other, where bin/bash.exe matches.
  EXPECT_EQ(utf8_path(other.program), dir / "Other/bin/bash.exe");

  // Only the first git.exe is looked at: one without a bash falls back to the program folder's.
  auto lonely = win::choose_shell(p("Lonely") + L";" + p("Portable/cmd"), p("Program Files"));
  // The walk up from Lonely must find no bash up to the root, so Portable/cmd later on PATH is
  // ignored and the Program Files bash wins.
  EXPECT_EQ(utf8_path(lonely.program), dir / "Program Files/Git/bin/bash.exe");

  // Nothing at all: PowerShell, without arguments.
  auto none = win::choose_shell(p("Lonely"), p("Nowhere"));
  // Either the full path from the system's search or the bare name; both end the same way.
  EXPECT_THAT(none.program, ::testing::EndsWith("powershell.exe"));
  EXPECT_THAT(none.argv, ::testing::ElementsAre("powershell.exe"));
  EXPECT_TRUE(none.env.empty());
}

TEST(RegistryEnvironment, UserValuesAndPathsAreSeen) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The destructor removes the test value and closes the key even when an ASSERT leaves the test
  // early.
  struct Restore {
    HKEY key;
    ~Restore() {
      ::RegDeleteValueW(key, L"IBIS_REGISTRY_TEST");
      ::RegCloseKey(key);
    }
  } restore{key};
  // The %SystemRoot% reference lets the test see whether REG_EXPAND_SZ values are expanded.
  const wchar_t value[] = L"%SystemRoot%\\ibis";
  // The size is in bytes and includes the terminating null.
  ASSERT_EQ(::RegSetValueExW(key, L"IBIS_REGISTRY_TEST", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value),
                             sizeof value),
            ERROR_SUCCESS);
  const auto env = win::registry_environment();
  std::optional<std::string> found;
  bool has_path = false;
  for (const auto& [k, v] : env) {
    if (k == "IBIS_REGISTRY_TEST") found = v;
    // PATH is reported when either the machine's or the user's key has one.
    if (k == "PATH") has_path = true;
  }
  ASSERT_TRUE(found);
  EXPECT_THAT(*found, ::testing::EndsWith("\\ibis"));
  EXPECT_EQ(found->find('%'), std::string::npos);  // expanded
  EXPECT_TRUE(has_path);
}

}  // namespace
}  // namespace ibis::platform
