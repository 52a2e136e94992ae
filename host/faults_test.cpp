// Faults from the outside world, against real processes through the whole host: each ends with a
// clear failure text, the host stays up, its memory stays bounded, and nothing of the user's is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/text.h"
#include "git/runner.h"
#include "host_test_support.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/secret_store.h"
#include "runner/runner.h"
#include "testing/fake_git.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace ibis {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeGit;
using testing::ScopedEnv;
using testing::TempDir;
using testing::Host;

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(Faults, GitMissingFromPath) {
  testing::Repo repo;
  TempDir empty;
  ScopedEnv path("PATH", empty.path().c_str());
  Host host;
  for (const auto& [name, args] : std::initializer_list<std::pair<const char*, json>>{
           {"status", {{"repo", repo.root()}}},
           {"log", {{"repo", repo.root()}, {"limit", 5}, {"skip", 0}}},
           {"git_action", {{"repo", repo.root()}, {"args", {"add", "a"}}, {"progress", {{"__channel__", 1}}}}},
           {"repo_root", {{"path", repo.root()}}},
       }) {
    auto r = host.call(name, args);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "Cannot run git: program not found") << name;
  }
}

TEST(Faults, RepositoryDeletedWhileACommandRuns) {
  TempDir dir;
  testing::Repo repo(dir / "repo");
  repo.commit("one", {{"a.txt", "a\n"}});
  // This git says it has started, waits until its folder is gone, then does its work.
  FakeGit fake("touch '" + (dir / "started").string() + "'\n"
                     "while [ -d '" + repo.root() + "' ]; do sleep 0.01; done\n"
                     "exec \"$REAL\" \"$@\"\n");
  Host host;
  Result<json> during = json();
  std::thread running([&] { during = host.call("status", {{"repo", repo.root()}}); });
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "started"); }));
  fs::remove_all(repo.path());
  running.join();
  ASSERT_FALSE(during.ok());
  EXPECT_NE(during.error().find("fatal: "), std::string::npos) << during.error();

  auto after = host.call("status", {{"repo", repo.root()}});
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "Cannot run git: the folder " + repo.root() + " does not exist");
}

TEST(Faults, GitKilledWithItsOutputHalfWritten) {
  testing::Repo repo;
  repo.commit("one", {{"a.txt", "a\n"}});
  FakeGit fake(
      "case \"$*\" in *rev-parse*) exec \"$REAL\" \"$@\";; esac\n"
      "printf '0123abc\\037\\037Ada\\037ada@x\\037' ; kill -9 $$\n");
  Host host;
  auto r = host.call("log", {{"repo", repo.root()}, {"limit", 10}, {"skip", 0}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "git was stopped before it finished (signal 9)");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// 1 GiB on standard output: a diff keeps its 4 MiB, any other run stops at its limit and says so;
// neither holds the gigabyte.
TEST(Faults, AGigabyteOfOutput) {
  testing::Repo repo;
  // Only the diff and the status itself flood; status's rev-parse beside it answers as usual.
  FakeGit fake(
      "case \"$*\" in *rev-parse*) exec \"$REAL\" \"$@\";; esac\n"
      "head -c 1073741824 /dev/zero\n");
  Host host;
  auto diff = host.call("file_diff", {{"repo", repo.root()}, {"path", "a"}, {"staged", false}, {"untracked", false}});
  ASSERT_TRUE(diff.ok()) << diff.error();
  // The diff comes escaped (each NUL is three characters); the bytes it stands for stop at the limit.
  const auto bytes = text::unescape_bytes(diff->get<std::string>());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), git::kDiffLimit);

  auto status = host.call("status", {{"repo", repo.root()}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), git::kOutputTooLarge);
  // The limit's buffer, once while it grows: below what holding the gigabyte would take.
  // AddressSanitizer keeps freed blocks in quarantine, so there the peak says nothing about ours.
  if (!kAddressSanitizer) {
    EXPECT_LT(testing::status_bytes("VmHWM:"), std::size_t{1} << 30);
  }
}

// 100 MB on standard error: the failure keeps git's first lines and its last one, in 64 KiB.
TEST(Faults, AHundredMegabytesOfStandardError) {
  testing::Repo repo;
  FakeGit fake(
      "case \"$*\" in *rev-parse*) exec \"$REAL\" \"$@\";; esac\n"
      "echo 'error: first' >&2\n"
      "yes 'warning: flood of the same line' | head -c 104857600 >&2\n"
      "echo 'fatal: the real reason' >&2; exit 128\n");
  Host host;
  auto r = host.call("status", {{"repo", repo.root()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("error: first\nwarning: flood of the same line\n", 0), 0u);
  EXPECT_NE(r.error().find("\n...\n"), std::string::npos);
  EXPECT_TRUE(r.error().ends_with("\nfatal: the real reason")) << r.error().substr(r.error().size() - 100);
  EXPECT_LE(r.error().size(), runner::kKeptErrorLimit);

  // One line of 100 MB without a line break: cut, not held whole.
  FakeGit one_line(
      "case \"$*\" in *rev-parse*) exec \"$REAL\" \"$@\";; esac\n"
      "head -c 104857600 /dev/zero | tr '\\0' e >&2; exit 1\n");
  auto line = host.call("status", {{"repo", repo.root()}});
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error(), std::string(runner::kSegmentLimit, 'e'));
}

// A clone whose connection drops in the middle of the pack: git's message, and the destination is
// left as it was (gone, or the empty folder the user picked).
TEST(Faults, CloneCutMidTransfer) {
  testing::Repo origin;
  std::string big;
  for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 100003) + "\n";
  origin.commit("big", {{"big.txt", big}});
  TempDir work;
  // An ssh that passes the first 20 000 bytes of the answer, then hangs up. dd byte by byte, since
  // head holds back a short packet until its buffer fills and the two sides would wait forever.
  testing::write_script(work / "cut-ssh",
                        "eval \"last=\\${$#}\"\nsh -c \"$last\" | dd bs=1 count=20000 status=none\n");
  ScopedEnv ssh("GIT_SSH_COMMAND", (work / "cut-ssh").c_str());
  Host host;
  for (const bool dest_exists : {false, true}) {
    const fs::path dest = work / (dest_exists ? "picked" : "new");
    if (dest_exists) fs::create_directories(dest);
    auto r = host.call("clone_repo", {{"url", "fake-host:" + origin.root()}, {"dest", dest.string()}, {"submodules", false},
                                       {"progress", {{"__channel__", 1}}}});
    ASSERT_FALSE(r.ok()) << dest_exists;
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(fs::exists(dest), dest_exists) << r.error();
    if (dest_exists) {
      EXPECT_TRUE(fs::is_empty(dest)) << r.error();
    }
  }
}

// The terminal's shell killed from outside: the session ends, [] is sent once, and the id is free.
TEST(Faults, TerminalShellKilled) {
  TempDir dir;
  testing::write_script(dir / "shell", "echo $$ > '" + (dir / "pid").string() + "'\nexec sleep 600\n");
  ScopedEnv shell("SHELL", (dir / "shell").c_str());
  Host host;
  Result<json> opened = json();
  std::thread session([&] {
    opened = host.call("terminal_open", {{"id", 7}, {"cwd", dir.path().string()}, {"cols", 80}, {"rows", 24},
                                         {"output", {{"__channel__", 1}}}});
  });
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "pid") && !testing::read_file(dir / "pid").empty(); }));
  const pid_t pid = std::stoi(testing::read_file(dir / "pid"));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  session.join();
  ASSERT_TRUE(opened.ok()) << opened.error();
  const auto messages = host.channel_messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "[]");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "[]"), 1);
  EXPECT_TRUE(host.call("terminal_write", {{"id", 7}, {"data", "ls\n"}}).ok());
  EXPECT_TRUE(host.call("terminal_close", {{"id", 7}}).ok());
}

// A disk that fills while .gitignore is appended to: the failure is the system's text and the file
// keeps exactly its old bytes. The file size limit stands in for the full disk: the write takes
// what fits, then fails, as on a full disk.
TEST(Faults, DiskFullWhileAppendingToGitignore) {
  testing::Repo repo;
  const std::string before = "# mine\r\nbuild/\r\n*.log";  // no final line break, CR LF endings
  repo.write(".gitignore", before);
  Host host;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = before.size() + 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = host.call("ignore_paths", {{"repo", repo.root()}, {"patterns", {"node_modules/", "dist/"}}, {"paths", json::array()}});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::strerror(EFBIG));
  EXPECT_EQ(testing::read_file(repo.path() / ".gitignore"), before);

  // With room again the same call appends as usual.
  auto again = host.call("ignore_paths", {{"repo", repo.root()}, {"patterns", {"node_modules/"}}, {"paths", json::array()}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(testing::read_file(repo.path() / ".gitignore"), before + "\r\nnode_modules/\r\n");
}

// No Secret Service at all (no session bus): sign-in and sign-out say so in the user's words, and
// reading finds no token. Runs in a child whose session bus does not exist.
TEST(Faults, NoSecretService) {
  if (!platform::environment_variable("IBIS_FAULTS_NO_BUS")) {
    runner::Command c;
    c.program = platform::executable_path()->string();
    c.args = {"--gtest_filter=Faults.NoSecretService"};
    c.env = {{"IBIS_FAULTS_NO_BUS", "1"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
    auto r = runner::run_captured(c);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 0u) << r->out;
    EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
    return;
  }
  Host host;
  auto out = host.call("github_logout", json::object());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), platform::kNoSecretStore);
  EXPECT_EQ(platform::store_secret("ibis-git", "github", "github.ibis-git", "gho_x").error(), platform::kNoSecretStore);
  EXPECT_FALSE(platform::read_secret("ibis-git", "github"));
  auto user = host.call("github_user", json::object());
  ASSERT_TRUE(user.ok()) << user.error();
  EXPECT_TRUE(user->is_null());
}

}  // namespace
}  // namespace ibis
