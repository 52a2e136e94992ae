// Process creation on Windows: command-line quoting, the environment block, program lookup, pipes
// and exit codes, through the same runner the host uses for git.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/path.h"
#include "platform/process.h"
#include "platform/windows/child.h"
#include "runner/runner.h"
#include "testing/temp_dir.h"

namespace ibis::platform {
namespace {

using ::testing::ElementsAre;

// The helper program built beside this test.
std::string helper() { return path_text(executable_path()->parent_path() / "windows_child_helper.exe"); }

// Runs the helper program through the runner with the given arguments, input options, environment
// pairs and folder, and returns what it printed.
Result<runner::CapturedOutput> run(std::vector<std::string> args, runner::Options options = {},
                                   std::vector<std::pair<std::string, std::string>> env = {},
                                   std::optional<std::filesystem::path> folder = std::nullopt) {
  runner::Command c;
  c.program = helper();
  c.args = std::move(args);
  c.env = std::move(env);
  if (folder) c.folder = *folder;
  return runner::run_captured(c, options);
}

// Splits on "\n" and drops the separators; a final newline adds no empty element: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// Arguments with no space, tab or quote stay bare; a quote gets a backslash; backslashes are
// doubled only before a quote, the closing one included, so "C:\with space\" ends in two
// backslashes before its closing quote.
TEST(QuoteArgument, FollowsTheRuntimesRules) {
  struct Case {
    const wchar_t* arg;
    const wchar_t* quoted;
  };
  const Case cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\path\\to", L"C:\\path\\to"},          // backslashes alone are literal
      {L"C:\\with space\\", L"\"C:\\with space\\\\\""},  // doubled before the closing quote
      {L"a\\\"b", L"\"a\\\\\\\"b\""},              // backslash then quote
  };
  for (const auto& c : cases) EXPECT_EQ(win::quote_argument(c.arg), c.quoted) << win::narrow(c.arg);
}

TEST(EnvironmentBlock, NamesCompareWithoutCaseAndTheLaterWins) {
  const std::wstring inherited(L"=C:=C:\\x\0Path=C:\\bin\0HOME=h\0Odd\0\0", 35);
  // Splits a NUL-separated block into entries, stopping at the first empty one, where the block's
  // double NUL is.
  const auto entries = [](const std::wstring& block) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < block.size() && block[at] != L'\0';) {
      const auto end = block.find(L'\0', at);
      out.push_back(win::narrow(block.substr(at, end - at)));
      at = end + 1;
    }
    return out;
  };
  // With no overrides the inherited entries keep their order, even the "=C:" drive entry and
  // "Odd", which has no "=".
  EXPECT_THAT(entries(win::environment_block(inherited, {})), ElementsAre("=C:=C:\\x", "Path=C:\\bin", "HOME=h", "Odd"));
  // "PATH" replaces "Path" and moves to the end; of "X" and "x", only the later one stays, with
  // its own spelling.
  EXPECT_THAT(entries(win::environment_block(inherited, {{"PATH", "D:\\"}, {"X", "1"}, {"x", "2"}})),
              ElementsAre("=C:=C:\\x", "HOME=h", "Odd", "PATH=D:\\", "x=2"));
  // A non-ASCII value is widened and narrowed back unchanged.
  EXPECT_THAT(entries(win::environment_block(inherited, {{"LANG", "ру"}})),
              ElementsAre("=C:=C:\\x", "Path=C:\\bin", "HOME=h", "Odd", "LANG=ру"));
  // Ends with two NULs even when empty.
  EXPECT_EQ(win::environment_block(std::wstring_view(L"\0", 1), {}), std::wstring(L"\0\0", 2));
}

TEST(FindProgram, ProgramFolderThenSystemFoldersWithExe) {
  // Found in the test's own folder, with ".exe" added to the bare name.
  const auto own = find_program("windows_child_helper");
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, executable_path()->parent_path() / "windows_child_helper.exe");
  const auto cmd = find_program("cmd");
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->filename(), "cmd.exe");
  EXPECT_FALSE(find_program("ibis-no-such-program"));
  // A name with separators is checked as a path, never searched for.
  EXPECT_FALSE(find_program("C:\\no\\such\\program.exe"));
}

TEST(Spawn, ArgumentsArriveUnchanged) {
  // The helper's "args" mode echoes each argument after the first on its own line; the empty one,
  // the trailing backslash and the backslashes before a quote test the quoting.
  const std::vector<std::string> args = {"args", "plain", "", "two words", "quote\"inside", "C:\\trailing\\",
                                         "back\\\\\"slash", "Юникод ✓", "-c", "core.quotepath=false"};
  auto r = run(args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 0u);
  EXPECT_THAT(lines(r->out), ElementsAre("plain", "", "two words", "quote\"inside", "C:\\trailing\\", "back\\\\\"slash",
                                         "Юникод ✓", "-c", "core.quotepath=false"));
}

TEST(Spawn, ExitCodesAndStandardError) {
  // 128 and 255 check codes at the top of a byte, which must not be read as signals.
  for (const unsigned code : {0u, 1u, 3u, 128u, 255u}) {
    auto r = run({"exit", std::to_string(code)});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, code);
  }
  // Both pipes drained at once: a megabyte on each never blocks the child.
  auto both = run({"both", "1048576"});
  ASSERT_TRUE(both) << both.error();
  // Only the size of standard output is checked; the run must end with status 0.
  EXPECT_EQ(both->out.size(), 1048576u);
  EXPECT_EQ(both->status, 0u);
}

TEST(Spawn, InputEnvironmentAndFolder) {
  runner::Options input;
  input.input = std::string("line one\nzwei ü\n");
  // Input given to the runner reaches the child's standard input byte for byte.
  auto cat = run({"cat"}, input);
  ASSERT_TRUE(cat) << cat.error();
  EXPECT_EQ(cat->out, "line one\nzwei ü\n");

  // Without input the child reads the null device: it ends at once.
  auto empty = run({"cat"});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->out, "");

  // The child inherits this variable, but the override spelled "Ibis_Win_Case" replaces it, since
  // names compare without case.
  testing::ScopedEnv inherited("IBIS_WIN_CASE", "inherited");
  auto env = run({"env", "IBIS_WIN_CASE"}, {}, {{"Ibis_Win_Case", "set"}, {"LC_ALL", "C"}});
  ASSERT_TRUE(env) << env.error();
  EXPECT_EQ(env->out, "set");
  auto unicode = run({"env", "IBIS_WIN_TEXT"}, {}, {{"IBIS_WIN_TEXT", "Ключ ✓"}});
  ASSERT_TRUE(unicode) << unicode.error();
  EXPECT_EQ(unicode->out, "Ключ ✓");

  testing::TempDir dir;
  // A Cyrillic folder name with spaces tests wide-character handling of the working folder.
  const auto folder = dir.path() / utf8_path("папка с пробелом");
  std::filesystem::create_directory(folder);
  auto cwd = run({"cwd"}, {}, {}, folder);
  ASSERT_TRUE(cwd) << cwd.error();
  // The helper prints its current folder, which must be the one asked for.
  EXPECT_EQ(utf8_path(cwd->out), folder);
}

TEST(Spawn, BackgroundRunsTakeTheBelowNormalPriorityClass) {
  for (const bool low : {false, true}) {
    runner::Command c;
    c.program = helper();
    c.args = {"priority"};
    c.low_priority = low;
    auto r = runner::run_captured(c);
    ASSERT_TRUE(r) << r.error();
    // The helper prints its priority class, "below" only when low_priority was set.
    EXPECT_EQ(r->out, low ? "below" : "normal");
  }
}

TEST(Spawn, StartFailuresAreTheSystemsText) {
  runner::Command missing;
  missing.program = "ibis-no-such-program";
  auto r = runner::run_captured(missing);
  ASSERT_FALSE(r);
  // The runner puts "Cannot run <program>: " before spawn's own text.
  EXPECT_EQ(r.error(), "Cannot run ibis-no-such-program: program not found");

  runner::Command empty_folder;
  empty_folder.program = helper();
  // Asks for a folder but names none, which spawn refuses as a missing path.
  empty_folder.in_folder = true;
  auto e = runner::run_captured(empty_folder);
  ASSERT_FALSE(e);
  EXPECT_THAT(e.error(), ::testing::StartsWith("Cannot run " + helper() + ": "));

  testing::TempDir dir;
  auto gone = run({"cwd"}, {}, {}, dir / "missing");
  ASSERT_FALSE(gone);
  // Only that some system text follows the prefix is checked.
  EXPECT_GT(gone.error().size(), ("Cannot run " + helper() + ": ").size());
}

TEST(StartDetached, RunsWithoutWaitingAndPassesItsArguments) {
  testing::TempDir dir;
  const auto marker = dir.path() / utf8_path("started ✓");
  // The detached helper creates the marker file; the test polls for it every 50 ms, for up to 20
  // s.
  ASSERT_TRUE(start_detached(utf8_path(helper()), {"touch", path_text(marker)}));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::exists(marker));

  EXPECT_FALSE(start_detached(dir / "missing.exe", {}));
  // Refused since the path is a folder, not a program.
  EXPECT_FALSE(start_detached(dir.path(), {}));  // a folder
}

// The program itself, as users start it: without Git for Windows, a git command answers git's
// start failure and exit code 1, never a crash.
TEST(Program, CallWithoutGitAnswersProgramNotFound) {
  const char* binary = std::getenv("IBIS_GIT_BINARY");
  // Needs the built program's path; without it the test is skipped.
  if (!binary) GTEST_SKIP() << "IBIS_GIT_BINARY is not set";
  std::string program = binary;
  // Turns a POSIX path into the Z: drive, through which wine shows the build machine's files.
  if (program.starts_with("/")) program = "Z:" + program;  // wine's view of the build machine's files
  testing::TempDir dir;
  runner::Command c;
  c.program = program;
  // The repo is the drive root: "\\\\" in this C++ text is two backslashes in the JSON, which
  // decodes to one, as in "C:\".
  c.args = {"--call", "status", "{\"repo\":\"" + path_text(dir.path()).substr(0, 2) + "\\\\\"}"};
  // git is found in the program's folder, the system folders and PATH only.
  c.env = {{"PATH", "C:\\windows\\system32"}};
  auto r = runner::run_captured(c);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 1u);
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->err, "Cannot run git: program not found\n");

  // "--version" needs no git, so it succeeds even where git is missing.
  c.args = {"--version"};
  auto v = runner::run_captured(c);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->status, 0u);
  EXPECT_THAT(v->out, ::testing::StartsWith("Ibis Git "));
}

}  // namespace
}  // namespace ibis::platform
