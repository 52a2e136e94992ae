/*
 * Tests run_action and the git_action command against a fake git that records its argument vector,
 * environment and working folder, and against real repositories where add and apply must change
 * the index. A RecordingChannel stands in for the progress channel, so each test checks what
 * send_progress streamed, in what order and with what index. Refused commands must neither start
 * git, read the token nor send anything. Allowed ones must get exactly the additions their
 * ActionRule names. The last test goes through the bridge to show two actions on one repository
 * running at once.
 */
#include "git/action.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/worker_pool.h"
#include "git/action_test_support.h"
#include "git/clone.h"
#include "git/commands.h"
#include "platform/environment.h"
#include "platform/secret_store.h"
#include "testing/fake_git.h"
#include "testing/git_fixture.h"
#include "testing/recording_channel.h"

namespace ibis::git {
namespace {

using test::joined;
using test::kCredentialArgs;
using test::kFixedArgs;
using test::signed_in;
using test::signed_out;
using testing::FakeGit;
using testing::RecordingChannel;

TEST(GitAction, RefusesWordsOutsideTheAllowListWithoutStartingGit) {
  FakeGit fake;
  struct Case {
    std::vector<std::string> args;
    std::string failure;
  };
  // Matching is exact: "Push" differs by case and "push " by its trailing space, and an empty list
  // fails with an empty word. For submodule only args[1] is checked, so "--quiet" in front of
  // foreach is itself the refused word, and a bare submodule names nothing after it.
  const Case cases[] = {
      {{"status"}, "Command is not allowed: status"},
      {{"Push", "origin", "main"}, "Command is not allowed: Push"},
      {{}, "Command is not allowed: "},
      {{"push "}, "Command is not allowed: push "},
      {{"config", "--global", "core.sshCommand", "touch /tmp/x"}, "Command is not allowed: config"},
      // An option before the subcommand would change what any allowed word does.
      {{"-c", "core.sshCommand=touch /tmp/x", "fetch"}, "Command is not allowed: -c"},
      // Of the submodule commands only those the UI runs: foreach would run any shell command.
      {{"submodule", "foreach", "touch /tmp/x"}, "Command is not allowed: submodule foreach"},
      {{"submodule", "--quiet", "foreach", "touch /tmp/x"}, "Command is not allowed: submodule --quiet"},
      {{"submodule"}, "Command is not allowed: submodule "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    RecordingChannel progress;
    bool token_read = false;
    // The token callback only records that it ran; add_network_auth is reached only after both
    // checks pass, so every refused row must leave token_read false.
    NetworkAuth auth{"https://github.com", [&token_read] {
                       token_read = true;
                       return std::optional<std::string>("tok");
                     }};
    auto r = run_action(fake.dir(), c.args, std::nullopt, auth, progress.channel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
    EXPECT_FALSE(fake.ran());
    EXPECT_FALSE(token_read);
    EXPECT_EQ(progress.channel.sent(), 0u);
  }
}

TEST(GitAction, EachAllowedWordGetsItsAdditions) {
  FakeGit fake;
  struct Case {
    std::string word;
    bool network;
    bool progress;
  };
  // Rows mirror kAllowed. Submodule is left to the next test, since "x" is no submodule command it
  // accepts, and worktree is tested there too.
  const Case cases[] = {
      {"fetch", true, true},     {"pull", true, true},    {"push", true, true},     {"lfs", true, false},
      {"checkout", false, true}, {"add", false, false},   {"apply", false, false},  {"branch", false, false},
      {"cherry-pick", false, false}, {"clean", false, false}, {"commit", false, false}, {"merge", false, false},
      {"rebase", false, false},  {"remote", false, false}, {"reset", false, false},  {"restore", false, false},
      {"revert", false, false},  {"rm", false, false},    {"stash", false, false},  {"switch", false, false},
      {"tag", false, false},
      {"check-ref-format", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    RecordingChannel progress;
    // The trailing "x" shows the caller's arguments follow the additions unchanged; for remote it
    // is not prune, so remote stays local here.
    auto r = run_action(fake.dir(), {c.word, "x"}, std::nullopt, signed_in("tok"), progress.channel);
    ASSERT_TRUE(r) << r.error();
    std::vector<std::string> expected = kFixedArgs;
    // Order traced for fetch: fixed options, credential options, fetch, --progress, x. For add:
    // fixed options, add, x.
    if (c.network) expected = joined({expected, kCredentialArgs});
    expected.push_back(c.word);
    if (c.progress) expected.emplace_back("--progress");
    expected.emplace_back("x");
    EXPECT_EQ(fake.argv(), expected);
    // Local words must not set the variable at all: env returns nothing, not an empty value.
    EXPECT_EQ(fake.env("ZEVODAV_TOKEN"), c.network ? std::optional<std::string>("tok") : std::nullopt);
  }
}

TEST(GitAction, WorktreeAndSubmoduleCommands) {
  FakeGit fake;
  struct Case {
    std::vector<std::string> args;
    bool network;
  };
  // worktree gets nothing added, and the allowed submodule commands get the credential options but
  // no --progress, so the caller's own --progress and the "--" before an odd path pass through
  // untouched.
  const Case cases[] = {
      {{"worktree", "add", "-b", "topic", "--", "/w/t", "main"}, false},
      {{"worktree", "remove", "--force", "--", "/w/t"}, false},
      {{"worktree", "prune"}, false},
      {{"submodule", "update", "--init", "--recursive", "--progress", "--", "-odd path"}, true},
      {{"submodule", "sync", "--recursive"}, true},
      {{"submodule", "init"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    RecordingChannel progress;
    auto r = run_action(fake.dir(), c.args, std::nullopt, signed_in("tok"), progress.channel);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fake.argv(), joined({kFixedArgs, c.network ? kCredentialArgs : std::vector<std::string>{}, c.args}));
  }
}

TEST(GitAction, BuildsTheExactVectorAndEnvironment) {
  FakeGit fake;
  // batch_ssh is the GIT_SSH_COMMAND value the network rows expect; signed out it is still set,
  // and only the token is left out.
  const std::string batch_ssh(kBatchSsh);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    NetworkAuth auth;
    std::vector<std::string> argv;
    std::optional<std::string> token;
    std::optional<std::string> ssh;
  };
  // checkout gets --progress but no sign-in. remote counts as a network command only when args[1]
  // is prune, so an add whose later argument is "prune" stays local. lfs is signed in without
  // --progress.
  const Case cases[] = {
      {"push signed in",
       {"push", "origin", "main"},
       signed_in("gho_secret"),
       joined({kFixedArgs, kCredentialArgs, {"push", "--progress", "origin", "main"}}),
       "gho_secret",
       batch_ssh},
      {"push signed out",
       {"push", "origin", "main"},
       signed_out(),
       joined({kFixedArgs, {"push", "--progress", "origin", "main"}}),
       std::nullopt,
       batch_ssh},
      {"checkout ours",
       {"checkout", "--ours", "--", "a.txt"},
       signed_in("gho_secret"),
       joined({kFixedArgs, {"checkout", "--progress", "--ours", "--", "a.txt"}}),
       std::nullopt,
       std::nullopt},
      {"remote prune asks the remote, so it signs in",
       {"remote", "prune", "--", "origin"},
       signed_in("gho_secret"),
       joined({kFixedArgs, kCredentialArgs, {"remote", "prune", "--", "origin"}}),
       "gho_secret",
       batch_ssh},
      {"other remote commands stay local",
       {"remote", "add", "--", "prune", "https://example.com/r.git"},
       signed_in("gho_secret"),
       joined({kFixedArgs, {"remote", "add", "--", "prune", "https://example.com/r.git"}}),
       std::nullopt,
       std::nullopt},
      {"lfs pull",
       {"lfs", "pull"},
       signed_in("gho_secret"),
       joined({kFixedArgs, kCredentialArgs, {"lfs", "pull"}}),
       "gho_secret",
       batch_ssh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingChannel progress;
    auto r = run_action(fake.dir(), c.args, std::nullopt, c.auth, progress.channel);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fake.argv(), c.argv);
    EXPECT_EQ(fake.env("ZEVODAV_TOKEN"), c.token);
    EXPECT_EQ(fake.env("GIT_SSH_COMMAND"), c.ssh);
    // These hold for every row whatever its rule: git never prompts on the terminal, any editor it
    // opens exits at once without change, messages come in the C locale and pathspecs are taken
    // literally.
    EXPECT_EQ(fake.env("GIT_TERMINAL_PROMPT"), "0");
    EXPECT_EQ(fake.env("GIT_EDITOR"), "true");
    EXPECT_EQ(fake.env("LC_ALL"), "C");
    EXPECT_EQ(fake.env("GIT_LITERAL_PATHSPECS"), "1");
    EXPECT_EQ(fake.pwd(), std::filesystem::canonical(fake.dir()));
  }
}

// Deletes the stored token even when the test fails half-way.
struct StoredToken {
  // The result is discarded: a destructor has no way to report it, and the secret may never have
  // been stored.
  ~StoredToken() { (void)platform::delete_secret("ibis-git", "github"); }
};

TEST(GitAction, StoredTokenReachesGitOnlyThroughTheEnvironment) {
  // Outside scripts/with-keyring this would overwrite and then delete the user's own token.
  if (!platform::environment_variable("IBIS_KEYRING_HOME")) GTEST_SKIP() << "needs the private keyring of scripts/with-keyring";
  // A distinctive token lets no_token_in_argv find any leak into the arguments by a plain
  // substring search.
  const std::string token = "gho_0123456789abcdefTOKEN";
  StoredToken cleanup;
  auto stored = platform::store_secret("ibis-git", "github", "github.ibis-git", token);
  ASSERT_TRUE(stored) << stored.error();
  // The token is read from the keyring each time a network command asks for it, never passed in
  // directly.
  const NetworkAuth auth{"https://github.com", [] { return platform::read_secret("ibis-git", "github"); }};

  testing::TempDir parent;
  FakeGit fake;
  // kCredentialArgs names only the variable, so no argument of the recorded run may contain the
  // token's value.
  const auto no_token_in_argv = [&] {
    for (const auto& arg : fake.argv()) EXPECT_EQ(arg.find(token), std::string::npos) << arg;
  };
  {
    RecordingChannel progress;
    auto r = run_action(fake.dir(), {"push", "origin", "main"}, std::nullopt, auth, progress.channel);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fake.argv(), joined({kFixedArgs, kCredentialArgs, {"push", "--progress", "origin", "main"}}));
    EXPECT_EQ(fake.env("ZEVODAV_TOKEN"), token);
    no_token_in_argv();
  }
  {
    RecordingChannel progress;
    // clone_repo goes through the same streaming run, and the fake stands in for git there too;
    // the destination lies inside a temporary folder.
    const std::string dest = (parent / "clone").string();
    auto r = clone_repo("https://github.com/ada/private.git", dest, auth, progress.channel);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fake.env("ZEVODAV_TOKEN"), token);
    no_token_in_argv();
  }
}

// Rebuilds the text the fake prints at step i: %3d pads the percentage to three columns, so i = 3
// gives "Receiving objects:  15% (3/20)" with two spaces.
std::string percent_line(int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Receiving objects: %3d%% (%d/20)", i * 5, i);
  return buf;
}

TEST(GitAction, SendsEveryProgressUpdateInOrderAndKeepsNoneForTheFailure) {
  // Twenty updates end in carriage returns and one final line ends in a newline. Each piece must
  // become its own message, and standard output is only the last echo.
  const std::string updates =
      "i=1\n"
      "while [ $i -le 20 ]; do\n"
      "  printf 'Receiving objects: %3d%% (%d/20)\\r' $((i * 5)) $i >&2; i=$((i + 1))\n"
      "done\n"
      "printf 'Receiving objects: 100%% (20/20), done.\\n' >&2\n"
      "echo 'the output'\n";
  std::vector<std::string> expected;
  for (int i = 1; i <= 20; ++i) expected.push_back(percent_line(i));
  expected.emplace_back("Receiving objects: 100% (20/20), done.");

  {
    SCOPED_TRACE("success");
    FakeGit fake(updates);
    RecordingChannel progress;
    auto r = run_action(fake.dir(), {"fetch", "origin"}, std::nullopt, signed_out(), progress.channel);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "the output\n");
    EXPECT_EQ(progress.texts(), expected);
    EXPECT_EQ(progress.sink->indices().back(), 20u);
  }
  {
    SCOPED_TRACE("failure after the counter");
    FakeGit fake(updates + "echo 'fatal: early EOF' >&2\nexit 128\n");
    RecordingChannel progress;
    auto r = run_action(fake.dir(), {"fetch", "origin"}, std::nullopt, signed_out(), progress.channel);
    ASSERT_FALSE(r);
    // The failure text is the fatal line alone: the counter lines were sent as progress but not
    // kept for the message, while the fatal line is sent as well.
    EXPECT_EQ(r.error(), "fatal: early EOF");
    expected.emplace_back("fatal: early EOF");
    EXPECT_EQ(progress.texts(), expected);
  }
  {
    SCOPED_TRACE("failure with only the counter");
    FakeGit fake(updates + "exit 1\n");
    RecordingChannel progress;
    auto r = run_action(fake.dir(), {"fetch", "origin"}, std::nullopt, signed_out(), progress.channel);
    ASSERT_FALSE(r);
    // With no kept standard-error line, the failure text is standard output trimmed of its
    // newline, and the 21 progress messages are still sent.
    EXPECT_EQ(r.error(), "the output");
    EXPECT_EQ(progress.texts().size(), 21u);
  }
}

TEST(GitAction, ProgressArrivesWhileGitRuns) {
  // The fake goes on only once the test has seen its first line, so a runner that delivered
  // messages after the exit would make it give up with "fatal: no go".
  FakeGit fake(
      "echo 'first' >&2\n"
      "n=0\n"
      "while [ ! -e \"$d/go\" ]; do\n"
      "  n=$((n + 1)); if [ $n -gt 1200 ]; then echo 'fatal: no go' >&2; exit 1; fi\n"
      "  sleep 0.05\n"
      "done\n"
      "echo 'second' >&2\n");
  RecordingChannel progress;
  // A sent segment arrives as a JSON string, so the match includes the quotes; the handler runs
  // when the message is recorded, while the fake is still waiting.
  progress.sink->on_message = [&](const std::string& json) {
    if (json == R"("first")") testing::write_file(fake.dir() / "go", "");
  };
  auto r = run_action(fake.dir(), {"pull"}, std::nullopt, signed_out(), progress.channel);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(progress.texts(), (std::vector<std::string>{"first", "second"}));
}

TEST(GitAction, RealGitWithoutStandardErrorSendsNothing) {
  testing::Repo repo;
  repo.commit("first", {{"a.txt", "one\n"}});
  repo.write("a.txt", "two\n");
  RecordingChannel progress;
  // A plain add writes nothing on standard error, so nothing may be sent, and its output is empty.
  auto r = run_action(repo.root(), {"add", "--", "a.txt"}, std::nullopt, signed_out(), progress.channel);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "");
  EXPECT_TRUE(progress.texts().empty());
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
}

TEST(GitAction, StandardInputFeedsAPatchToApply) {
  testing::Repo repo;
  repo.commit("first", {{"a.txt", "one\n"}});
  repo.write("a.txt", "one\ntwo\n");
  // The patch adds "two"; the file is then set back, so only the index can pick the change up.
  const std::string patch = repo.git({"diff"});
  repo.write("a.txt", "one\n");

  RecordingChannel progress;
  // The "-" argument makes apply read the patch from the input run_action passes to git's standard
  // input.
  auto r = run_action(repo.root(), {"apply", "--cached", "-"}, patch, signed_out(), progress.channel);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(repo.git({"show", ":a.txt"}), "one\ntwo\n");
  // --cached changed the index only; the working file still has one line.
  EXPECT_EQ(testing::read_file(repo.path() / "a.txt"), "one\n");

  // A patch that does not apply fails with git's own message.
  auto again = run_action(repo.root(), {"apply", "--cached", "-"}, patch, signed_out(), progress.channel);
  // The index already holds "two", so the same patch no longer applies.
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error(), ::testing::HasSubstr("patch does not apply"));
}

TEST(GitAction, MissingRepositoryFolderCannotRunGit) {
  testing::TempDir dir;
  const std::string missing = (dir / "missing").string();
  // An empty repository path fails with the system's error for a missing file, while a named
  // folder that is not there gets its own message naming it.
  for (const auto& [repo, expected] : std::initializer_list<std::pair<std::string, std::string>>{
           {"", std::string("Cannot run git: ") + std::strerror(ENOENT)},
           {missing, "Cannot run git: the folder " + missing + " does not exist"},
       }) {
    SCOPED_TRACE(repo);
    RecordingChannel progress;
    auto r = run_action(repo, {"add", "a.txt"}, std::nullopt, signed_out(), progress.channel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), expected);
  }
}

TEST(GitActionCommand, TwoActionsOnOneRepositoryRunAtOnce) {
  // Each fake waits until the other has started, so actions run one after the other would fail.
  FakeGit fake(
      "for a; do name=$a; done\n"
      "other=A; [ \"$name\" = A ] && other=B\n"
      ": > \"$d/started-$name\"\n"
      "echo \"$name 1\" >&2\n"
      "n=0\n"
      "while [ ! -e \"$d/started-$other\" ]; do\n"
      "  n=$((n + 1)); if [ $n -gt 1200 ]; then echo \"fatal: $other never started\" >&2; exit 1; fi\n"
      "  sleep 0.05\n"
      "done\n"
      "printf '%s 2\\r%s 3\\n' \"$name\" \"$name\" >&2\n"
      "echo \"$name out\"\n");
  // git_action is reached through the bridge as a page call would reach it, signed out so no token
  // is needed.
  Services services;
  services.network_auth = signed_out();
  bridge::CommandTable table;
  register_change_commands(table, services);
  bridge::WorkerPool pool;
  bridge::Bridge bridge(table, pool);

  struct Run {
    std::string name;
    std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
    std::promise<Result<std::string>> done;
  };
  Run runs[2];
  runs[0].name = "A";
  runs[1].name = "B";
  for (auto& run : runs) {
    // The fake takes its final argument, A or B, as its name, and waits for the other's started
    // file before printing its last two updates.
    const nlohmann::json args = {{"repo", fake.dir().string()}, {"args", {"fetch", run.name}}, {"progress", 1}};
    // channels_to sends each call's channel messages to that run's own sink, so the two streams
    // can be told apart.
    bridge.call("git_action", args, testing::channels_to(run.sink),
                [&run](Result<std::string> r) { run.done.set_value(std::move(r)); });
  }
  for (auto& run : runs) {
    SCOPED_TRACE(run.name);
    auto r = run.done.get_future().get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "\"" + run.name + " out\\n\"");
    EXPECT_EQ(run.sink->texts(), (std::vector<std::string>{run.name + " 1", run.name + " 2", run.name + " 3"}));
    // Each run numbers its own messages from 0: the two streams do not share a counter.
    EXPECT_EQ(run.sink->indices(), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(run.sink->ended(), 3u);
  }
}

}  // namespace
}  // namespace ibis::git
