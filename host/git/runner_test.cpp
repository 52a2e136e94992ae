/*
 * Runs FakeGit scripts as git and checks what callers see: exact failure texts, which
 * standard-error segments are kept, caps and accepted exit codes, concurrency and order in
 * run_git_together, cancellation, the fixed options and environment, and how add_network_auth
 * passes a token. Some tests call runner::run_captured directly to look at raw output and segments
 * before run_git judges them. ScopedEnv sets a host variable for one test, or removes it when
 * given nullptr, and TempDir provides a scratch folder.
 */
#include "git/runner.h"

#include <gtest/gtest.h>

#include "base/path.h"
#include "git/action.h"
#include "git/discovery.h"
#include "testing/fake_git.h"
#include "testing/temp_dir.h"

namespace ibis::git {
namespace {

using testing::FakeGit;
using testing::ScopedEnv;
using testing::TempDir;


// echo adds a newline, and trimming removes it, so the error equals the fatal line itself.
TEST(Runner, FatalLineAndExit128FailWithExactlyThatLine) {
  FakeGit fake("echo 'fatal: not a git repository (or any of the parent directories): .git' >&2\nexit 128\n");
  auto r = run_git(fake.dir(), {"status"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "fatal: not a git repository (or any of the parent directories): .git");
}

TEST(Runner, FailureWithoutStandardErrorUsesTrimmedOutputOrNothing) {
  {
    // With nothing on standard error, the output "  only output \n\n" is trimmed to "only output".
    FakeGit fake("printf '  only output \\n\\n'\nexit 1\n");
    auto r = run_git(fake.dir(), {"x"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "only output");
  }
  {
    // No output at all gives an empty error text rather than a generic message.
    FakeGit fake("exit 3\n");
    auto r = run_git(fake.dir(), {"x"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "");
  }
}

TEST(Runner, ProgressUpdatesAndDoneLinesAreNotKept) {
  FakeGit fake(
      "printf 'Receiving objects:  10%% (1/10)\\rReceiving objects:  50%% (5/10)\\r"
      "Receiving objects: 100%% (10/10), done.\\n' >&2\n"
      "printf 'Resolving deltas: 100%% (3/3), done.\\n' >&2\n"
      "printf 'warning: ends with CR LF\\r\\n' >&2\n"
      "printf 'hint: kept line\\n' >&2\n"
      "printf 'Counting objects: 4, done.\\n' >&2\n"
      "printf 'unfinished at the end' >&2\n");
  auto base = base_git_command(fake.dir());
  std::vector<std::pair<std::string, bool>> segments;
  runner::Options options;
  options.on_segment = [&](std::string_view s, bool lf) { segments.emplace_back(s, lf); };
  // Trace: 10% and 50% end in CR, 100% done, Resolving done, warning with CR, hint, Counting done,
  // and the unfinished tail make eight segments. Only LF-ended segments that do not end in ",
  // done." are kept, and the tail gains a newline.
  auto r = runner::run_captured(base, options);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->err, "hint: kept line\nunfinished at the end\n");
  // Every non-empty segment is reported, CR-ended ones included; the empty LF after CR is not.
  ASSERT_EQ(segments.size(), 8u);
  EXPECT_EQ(segments[0], std::make_pair(std::string("Receiving objects:  10% (1/10)"), false));
  EXPECT_EQ(segments[4], std::make_pair(std::string("warning: ends with CR LF"), false));
  EXPECT_EQ(segments[7], std::make_pair(std::string("unfinished at the end"), true));
}

TEST(Runner, OnlyCounterOutputGivesEmptyStandardError) {
  // A counter that ends in ", done." leaves nothing kept, so standard error is empty.
  FakeGit fake("printf 'Counting:  50%% (1/2)\\rCounting: 100%% (2/2), done.\\n' >&2\nexit 0\n");
  auto r = runner::run_captured(base_git_command(fake.dir()));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->err, "");
}

TEST(Runner, DiffAcceptsExitOneRefuses128AndCutsAtFourMiB) {
  {
    FakeGit fake("printf 'diff --git a/x b/x\\n'\nexit 1\n");
    auto r = run_git_diff(fake.dir(), {"diff"});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "diff --git a/x b/x\n");
  }
  {
    FakeGit fake("echo 'fatal: bad revision' >&2\nexit 128\n");
    auto r = run_git_diff(fake.dir(), {"diff"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "fatal: bad revision");
  }
  {
    // 5 MiB of 'x' with exit 1: the output is cut at exactly kDiffLimit and still succeeds,
    // because run_git_diff sets its own cap.
    FakeGit fake("head -c " + std::to_string(kDiffLimit + kDiffLimit / 4) + " /dev/zero | tr '\\0' 'x'\nexit 1\n");
    auto r = run_git_diff(fake.dir(), {"diff"});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->size(), kDiffLimit);
  }
  {
    // The shell kills itself: the run is signalled, its status is not accepted and nothing was
    // cut, so it fails.
    FakeGit fake("kill -SEGV $$\n");
    auto r = run_git_diff(fake.dir(), {"diff"});
    EXPECT_FALSE(r.ok());
  }
}

// 4 MiB goes to each pipe in alternating 64 KiB blocks, far more than a pipe holds, so both pipes
// must be drained at the same time or the child blocks.
TEST(Runner, HeavyWritesToBothPipesDoNotBlock) {
  FakeGit fake(
      "i=0\nwhile [ $i -lt 64 ]; do\n"
      "  head -c 65536 /dev/zero | tr '\\0' 'o'\n"
      "  head -c 65536 /dev/zero | tr '\\0' 'e' >&2\n"
      "  i=$((i+1))\ndone\n");
  auto r = runner::run_captured(base_git_command(fake.dir()));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out.size(), 64u * 65536u);
  EXPECT_EQ(r->status, 0u);
}

TEST(Runner, ProgramNotFound) {
  TempDir empty;
  // PATH holds only an empty folder, so no git can be found.
  ScopedEnv path("PATH", empty.path().c_str());
  auto r = run_git(empty.path(), {"status"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot run git: program not found");
}

// Every way into git refuses a folder that is not there, saying so, and an empty one is never the
// host's current folder.
TEST(Runner, MissingOrEmptyFolderCannotRunGit) {
  FakeGit fake("exit 0\n");
  bridge::Channel progress(nullptr);
  const NetworkAuth auth{"https://github.com", {}};
  // Checks both a subfolder of the fake's folder that does not exist and an empty path.
  for (const std::filesystem::path& folder : {fake / "missing", std::filesystem::path()}) {
    const struct {
      const char* what;
      Result<std::string> got;
    } cases[] = {
        {"run_git", run_git(folder, {"status"})},
        {"run_git_diff", run_git_diff(folder, {"diff"})},
        {"run_action", run_action(folder, {"add", "x"}, std::nullopt, auth, progress)},
        {"repo_root", repo_root(path_text(folder))},
    };
    for (const auto& c : cases) {
      ASSERT_FALSE(c.got.ok()) << c.what << " " << folder;
      // The empty path gives the system's text, and the missing folder is named in the message.
      const std::string expected = folder.empty() ? "Cannot run git: No such file or directory"
                                                  : "Cannot run git: the folder " + path_text(folder) + " does not exist";
      EXPECT_EQ(c.got.error(), expected) << c.what << " " << folder;
    }
  }
}

// Each run waits (up to ten seconds) for its partner to have started: run one after the other,
// they would fail.
TEST(Runner, TogetherRunsAtTheSameTimeAndKeepsTheOrder) {
  // shift 4 drops the four fixed -c arguments. "fail" exits 128 at once. Any other run marks $1 as
  // started, then waits up to 100 × 0.1 s for $2 and prints "$1 saw $2". Runs 0 and 2 wait for
  // each other, so they succeed only when run at the same time.
  FakeGit fake(
      "shift 4\n"
      "[ \"$1\" = fail ] && { echo \"fatal: $2\" >&2; exit 128; }\n"
      ": > \"$1.started\"\n"
      "n=0; while [ ! -e \"$2.started\" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done\n"
      "[ -e \"$2.started\" ] && echo \"$1 saw $2\"\n");
  const auto r = run_git_together(fake.dir(), {{"a", "b"}, {"fail", "no"}, {"b", "a"}});
  ASSERT_EQ(r.size(), 3u);
  ASSERT_TRUE(r[0]) << r[0].error();
  EXPECT_EQ(*r[0], "a saw b\n");
  ASSERT_FALSE(r[1]);
  // The failing run's text stays in its own slot, between the two successes.
  EXPECT_EQ(r[1].error(), "fatal: no");
  ASSERT_TRUE(r[2]) << r[2].error();
  EXPECT_EQ(*r[2], "b saw a\n");
  // No runs gives no results and starts nothing.
  EXPECT_TRUE(run_git_together(fake.dir(), {}).empty());
}

// A cancelled git fails with kCancelled, never with "stopped by signal 9".
TEST(Runner, CancelledGitFailsWithTheCancelText) {
  // echo triggers on_output, which cancels. exec sleep 600 keeps git alive until it is killed, and
  // the cancel check comes before any signal text.
  FakeGit fake("echo first\nexec sleep 600\n");
  CancelToken cancel;
  GitRun how;
  how.cancel = &cancel;
  how.on_output = [&](std::string_view) { cancel.cancel(); };
  auto r = run_git(base_git_command(fake.dir()), how);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kCancelled);
}

TEST(Runner, FixedOptionsEnvironmentFolderAndInput) {
  FakeGit fake("cat\n");
  // The host's LC_ALL differs, but the child still gets C.
  ScopedEnv lc("LC_ALL", "de_DE.UTF-8");  // overridden for the child
  Command c = base_git_command(fake.dir());
  c.args.push_back("apply");
  runner::Options options;
  // The input contains non-ASCII bytes, and cat must return them byte for byte.
  options.input = std::string("input \xD0\x96\n");
  auto r = runner::run_captured(c, options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "input \xD0\x96\n");
  // The child runs in the command's folder.
  EXPECT_EQ(fake.pwd(), fake.dir());
  EXPECT_EQ(fake.argv(), (std::vector<std::string>{"-c", "core.quotepath=false", "-c", "color.ui=false", "apply"}));
  for (const auto& [name, value] : {std::pair{"GIT_TERMINAL_PROMPT", "0"}, std::pair{"GIT_EDITOR", "true"},
                                    std::pair{"LC_ALL", "C"}, std::pair{"GIT_LITERAL_PATHSPECS", "1"}})
    EXPECT_EQ(fake.env(name), value) << name;
}

TEST(Runner, InputLargerThanThePipeWithAChildThatNeverReadsIt) {
  FakeGit fake("exit 0\n");
  runner::Options options;
  // 4 MiB of input to a child that exits without reading it: writing must neither block nor make
  // the run fail.
  options.input = std::string(4u << 20, 'x');
  auto r = runner::run_captured(base_git_command(fake.dir()), options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 0u);
}

// Must match the helper text that add_network_auth builds, character for character.
const std::string kHelper =
    "!f() { test \"$1\" = get && echo username=x-access-token && echo password=$ZEVODAV_TOKEN; }; f";

// The last matching entry wins; a missing key gives empty text.
std::string env_value(const Command& c, const std::string& key) {
  std::string v;
  for (const auto& [k, val] : c.env)
    if (k == key) v = val;
  return v;
}

TEST(NetworkAuth, SignedOutUsesBatchSshAndNoCredentialOptions) {
  ScopedEnv ssh("GIT_SSH_COMMAND", nullptr);
  Command c = base_git_command("/tmp");
  // read_token returns no token: only the batch SSH command is added, and the arguments are
  // unchanged.
  add_network_auth(c, NetworkAuth{"https://github.com", [] { return std::optional<std::string>(); }});
  EXPECT_EQ(env_value(c, "GIT_SSH_COMMAND"), "ssh -o BatchMode=yes -o StrictHostKeyChecking=accept-new");
  EXPECT_EQ(env_value(c, "ZEVODAV_TOKEN"), "");
  EXPECT_EQ(c.args, base_git_command("/tmp").args);
}

TEST(NetworkAuth, UserSshCommandIsInheritedUnchanged) {
  ScopedEnv ssh("GIT_SSH_COMMAND", "ssh -i ~/.ssh/other");
  Command c = base_git_command("/tmp");
  // An empty read_token is also skipped, and the user's GIT_SSH_COMMAND is not copied into the
  // command.
  add_network_auth(c, NetworkAuth{"https://github.com", {}});
  for (const auto& [k, v] : c.env) EXPECT_NE(k, "GIT_SSH_COMMAND");
}

TEST(NetworkAuth, SignedInPassesTheTokenOnlyThroughTheEnvironment) {
  ScopedEnv ssh("GIT_SSH_COMMAND", nullptr);
  // The script records each argument on its own line, and the token, in files under $REC.
  FakeGit fake(
      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$REC/args\"\n"
      "printf '%s' \"$ZEVODAV_TOKEN\" > \"$REC/token\"\n");
  TempDir rec;
  ScopedEnv rec_env("REC", rec.path().c_str());
  Command c = base_git_command(fake.dir());
  add_network_auth(c, NetworkAuth{"https://github.com", [] { return std::optional<std::string>("gho_secret123"); }});
  c.args.insert(c.args.end(), {"push", "origin", "main"});
  auto r = runner::run_captured(c);
  ASSERT_TRUE(r.ok());
  // The empty helper comes first and the inline helper second, both before the caller's push
  // arguments.
  EXPECT_EQ(testing::read_file(rec / "args"),
            "-c\ncore.quotepath=false\n-c\ncolor.ui=false\n-c\ncredential.https://github.com.helper=\n-c\n"
            "credential.https://github.com.helper=" + kHelper + "\npush\norigin\nmain\n");
  EXPECT_EQ(testing::read_file(rec / "token"), "gho_secret123");
  // The token reaches git only through its environment, never among the arguments.
  EXPECT_EQ(testing::read_file(rec / "args").find("gho_secret123"), std::string::npos);
}

}  // namespace
}  // namespace ibis::git
