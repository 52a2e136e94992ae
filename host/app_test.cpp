#include "app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app_version.h"
#include "base/path.h"
#include "bridge/bridge.h"
#include "platform/environment.h"
#include "testing/git_fixture.h"
#include "runner/runner.h"
#include "testing/temp_dir.h"
#include "update/updater.h"

namespace ibis {
namespace {

using testing::TempDir;

TEST(StartUp, RemovesUpdateLeftoversAndIgnoresWhatIsMissing) {
  TempDir dir;
  const auto exe = dir / "bin" / "ibis-git";
  testing::write_file(exe, "program");
  testing::write_file(dir / "bin" / "ibis-git.old", "old program");
  testing::write_file(dir / "tmp" / "ibis-git-update" / "nested" / "setup", "installer");
  testing::write_file(dir / "tmp" / "other", "kept");

  remove_update_leftovers(exe, dir / "tmp");
  EXPECT_TRUE(std::filesystem::exists(exe));
  EXPECT_FALSE(std::filesystem::exists(dir / "bin" / "ibis-git.old"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp" / "ibis-git-update"));
  EXPECT_TRUE(std::filesystem::exists(dir / "tmp" / "other"));

  remove_update_leftovers(exe, dir / "tmp");  // nothing left: no error
  remove_update_leftovers(dir / "missing" / "x", dir / "missing");
}

TEST(CommandTable, LaunchPathIsTheTextGivenOrNull) {
  for (const std::optional<std::string>& given : {std::optional<std::string>(), std::optional<std::string>("rel/päth")}) {
    Services services;
    services.launch_path = given;
    auto table = make_command_table(services);
    bridge::WorkerPool pool;
    bridge::Bridge bridge(table, pool);
    auto r = bridge.call_here("launch_path", nlohmann::json::object(), {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, given ? "\"rel/päth\"" : "null");
  }
}

// Paths from the UI are UTF-8 whatever the system's own encoding: a repository below a folder
// named with non-ASCII letters is found, read and listed under its exact name.
TEST(CommandTable, RepositoryBelowAFolderWithNonAsciiLetters) {
  TempDir dir;
  const std::string parent = path_text(dir.path()) + "/Папка ü";
  const std::string root = parent + "/проект";
  testing::Repo repo(utf8_path(root));
  repo.commit("first", {{"файл.txt", "1\n"}});
  repo.write("файл.txt", "2\n");

  Services services;
  auto table = make_command_table(services);
  bridge::WorkerPool pool;
  bridge::Bridge bridge(table, pool);
  const auto call = [&](const char* name, nlohmann::json args) {
    auto r = bridge.call_here(name, args, {});
    EXPECT_TRUE(r.ok()) << name << ": " << r.error();
    return r ? nlohmann::json::parse(*r) : nlohmann::json();
  };
  EXPECT_EQ(call("repo_root", {{"path", root + "/"}}), root);
  EXPECT_EQ(call("repos_in", {{"path", parent}}), nlohmann::json::array({root}));
  EXPECT_EQ(call("status", {{"repo", root}})["unstaged"][0]["path"], "файл.txt");
  const auto diff = call("file_diff", {{"repo", root}, {"path", "файл.txt"}, {"staged", false}, {"untracked", false}});
  EXPECT_NE(diff.get<std::string>().find("+2"), std::string::npos) << diff;
}

// The white-space option of the two diff commands: a known name reaches git, anything else is
// refused before git runs, naming the argument.
TEST(CommandTable, DiffWhitespaceOption) {
  testing::Repo repo;
  repo.commit("first", {{"a.txt", "a b\n"}});
  const std::string head = repo.commit("spaced", {{"a.txt", "a  b\n"}});
  repo.write("a.txt", "a   b\n");
  const std::string root = path_text(repo.path());

  Services services;
  auto table = make_command_table(services);
  bridge::WorkerPool pool;
  bridge::Bridge bridge(table, pool);
  const nlohmann::json file = {{"repo", root}, {"path", "a.txt"}, {"staged", false}, {"untracked", false}};
  const nlohmann::json commit = {{"repo", root}, {"hash", head}, {"parent", nullptr}, {"path", "a.txt"}, {"oldPath", nullptr}};
  for (const auto& [name, base] : {std::pair{"file_diff", file}, std::pair{"commit_file_diff", commit}}) {
    auto args = base;
    auto plain = bridge.call_here(name, args, {});
    ASSERT_TRUE(plain.ok()) << name << ": " << plain.error();
    EXPECT_NE(plain->find("@@"), std::string::npos) << name << *plain;
    args["whitespace"] = nullptr;
    EXPECT_EQ(bridge.call_here(name, args, {}).value(), *plain) << name;
    args["whitespace"] = "all";
    auto ignored = bridge.call_here(name, args, {});
    ASSERT_TRUE(ignored.ok()) << name << ": " << ignored.error();
    EXPECT_EQ(*ignored, "\"\"") << name;
    args["whitespace"] = "--output=/tmp/x";
    auto bad = bridge.call_here(name, args, {});
    ASSERT_FALSE(bad.ok()) << name;
    EXPECT_EQ(bad.error(), "Unknown white space option: --output=/tmp/x (expected \"amount\", \"all\" or null)");
  }
}

// The executable itself, through --call.
std::string binary() {
  return platform::environment_variable("IBIS_GIT_BINARY").value_or("");
}

TEST(CallMode, PrintsResultOrFailureWithExitStatus) {
  if (binary().empty()) GTEST_SKIP() << "IBIS_GIT_BINARY not set";
  runner::Command c;
  c.program = binary();
  c.args = {"--call", "launch_path"};
  auto r = runner::run_captured(c);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 0u);
  EXPECT_EQ(r->out, "null\n");

  c.args = {"--call", "no_such_command", "{}"};
  r = runner::run_captured(c);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 1u);
  EXPECT_EQ(r->err, "Unknown command: no_such_command\n");
  EXPECT_EQ(r->out, "");

  c.args = {"--call", "launch_path", "{not json"};
  r = runner::run_captured(c);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 1u);
}

TEST(CommandLine, VersionHelpAndUnknownOptions) {
  if (binary().empty()) GTEST_SKIP() << "IBIS_GIT_BINARY not set";
  runner::Command c;
  c.program = binary();
  for (const char* flag : {"--version", "-V"}) {
    c.args = {flag};
    auto r = runner::run_captured(c);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 0u) << flag;
    EXPECT_EQ(r->out, "Ibis Git " + std::string(kAppVersion) + "\n") << flag;
  }

  c.args = {"--help"};
  auto help = runner::run_captured(c);
  ASSERT_TRUE(help.ok());
  EXPECT_EQ(help->status, 0u);
  for (const std::string& part : {std::string("ibis-git --serve [--port N] [PATH]"), std::string("ibis-git --call NAME [JSON]"),
                                  std::string("ZEVODAV_UPDATE_BASE"), std::string(update::default_feed_base()),
                                  std::string("portable copy"), std::string("ibis-git --rebase-todo-editor FILE"),
                                  std::string("window module   built into the executable (ibis-git-shell.so)")})
    EXPECT_NE(help->out.find(part), std::string::npos) << part << " missing from:\n" << help->out;

  // A mistyped option is refused, never opened as a folder or given to the window.
  const std::vector<std::vector<std::string>> mistyped = {
      {"--verison"}, {"--serve", "--prot", "1"}, {"--serve", "--port"}, {"--automation", "-x"}};
  for (const auto& args : mistyped) {
    c.args = args;
    auto r = runner::run_captured(c);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 2u) << args.back();
    EXPECT_EQ(r->out, "");
    EXPECT_NE(r->err, "") << args.back();
  }
}

TEST(CommandLine, TodoEditorModeCopiesThePreparedTodoAndNothingElse) {
  if (binary().empty()) GTEST_SKIP() << "IBIS_GIT_BINARY not set";
  testing::TempDir dir;
  const auto folder = dir / "private";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  testing::write_file(folder / "todo", "drop 0123\n");
  std::filesystem::permissions(folder / "todo", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto todo = dir / "git-rebase-todo";
  testing::write_file(todo, "pick 0123\n");
  const auto message = dir / "COMMIT_EDITMSG";
  testing::write_file(message, "message\n");

  runner::Command c;
  c.program = binary();
  c.env = {{"IBIS_GIT_REBASE_TODO", (folder / "todo").string()}};
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--rebase-todo-editor"}, {"--rebase-todo-editor", message.string()},
           {"--rebase-todo-editor", todo.string(), message.string()}, {"--rebase-todo-editor", "--call", "launch_path"}}) {
    c.args = args;
    auto r = runner::run_captured(c);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status, 2u) << args.back();
    EXPECT_EQ(r->out, "");
  }
  EXPECT_EQ(testing::read_file(message), "message\n");
  EXPECT_EQ(testing::read_file(todo), "pick 0123\n");

  c.args = {"--rebase-todo-editor", todo.string()};
  auto r = runner::run_captured(c);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 0u) << r->err;
  EXPECT_EQ(testing::read_file(todo), "drop 0123\n");
}

}  // namespace
}  // namespace ibis
