// The window on Windows: which browser shows it, what it is started with, and that the program and
// the browser's window end together. The program itself runs here, with a stand-in browser that
// records its arguments and fetches the page with the address's token.
#include "platform/windows/app_window.h"
#include "platform/windows/instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "base/path.h"
#include "base/text.h"
#include "platform/http.h"
#include "platform/process.h"
#include "testing/temp_dir.h"

namespace ibis::platform::win {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A registry folder of the test's own standing in for App Paths, under the user's and the
// machine's keys; removed afterwards.
class AppPathsStandIn {
 public:
  AppPathsStandIn() : key_(L"Software\\Ibis Git Tests\\App Paths " + std::to_wstring(::GetCurrentProcessId())) {}
  ~AppPathsStandIn() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) ::RegDeleteTreeW(root, key_.c_str());
  }
  AppPathsStandIn(const AppPathsStandIn&) = delete;
  AppPathsStandIn& operator=(const AppPathsStandIn&) = delete;

  void add(HKEY root, const wchar_t* exe_name, const std::wstring& value) {
    const std::wstring subkey = key_ + L"\\" + exe_name;
    const auto size = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(::RegSetKeyValueW(root, subkey.c_str(), nullptr, REG_SZ, value.c_str(), size), ERROR_SUCCESS);
  }
  void clear() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) ::RegDeleteTreeW(root, key_.c_str());
  }
  const std::wstring& key() const { return key_; }

 private:
  std::wstring key_;
};

fs::path touch(const fs::path& file) {
  std::ofstream(file) << "MZ";
  return file;
}

TEST(ChooseBrowser, TheChosenOneThenEdgeThenChromeThenTheDefaultBrowser) {
  ibis::testing::TempDir dir;
  const fs::path edge = touch(dir.path() / "msedge.exe");
  const fs::path chrome = touch(dir.path() / utf8_path("Chrome ✓.exe"));
  const fs::path gone = dir.path() / "removed.exe";
  struct Case {
    const char* what;
    std::vector<std::tuple<HKEY, const wchar_t*, std::wstring>> entries;
    std::optional<std::wstring> chosen;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {"both registered: Edge", {{HKEY_CURRENT_USER, L"chrome.exe", chrome}, {HKEY_LOCAL_MACHINE, L"msedge.exe", edge}},
       std::nullopt, edge},
      {"the variable wins", {{HKEY_CURRENT_USER, L"msedge.exe", edge}}, L"C:\\Other\\browser.exe",
       fs::path(L"C:\\Other\\browser.exe")},
      {"an empty variable counts as unset", {{HKEY_CURRENT_USER, L"msedge.exe", edge}}, L"", edge},
      {"Edge's file is gone: Chrome",
       {{HKEY_CURRENT_USER, L"msedge.exe", gone}, {HKEY_LOCAL_MACHINE, L"chrome.exe", L"\"" + chrome.wstring() + L"\""}},
       std::nullopt, chrome},
      {"the user's entry before the machine's",
       {{HKEY_CURRENT_USER, L"msedge.exe", edge}, {HKEY_LOCAL_MACHINE, L"msedge.exe", chrome}}, std::nullopt, edge},
      {"a user's entry for a removed file: the machine's",
       {{HKEY_CURRENT_USER, L"msedge.exe", gone}, {HKEY_LOCAL_MACHINE, L"msedge.exe", chrome}}, std::nullopt, chrome},
      {"neither: the default browser", {}, std::nullopt, fs::path()},
      {"only a removed file: the default browser", {{HKEY_CURRENT_USER, L"chrome.exe", gone}}, std::nullopt, fs::path()},
  };
  AppPathsStandIn paths;
  for (const auto& c : cases) {
    paths.clear();
    for (const auto& [root, name, value] : c.entries) paths.add(root, name, value);
    EXPECT_EQ(choose_browser(c.chosen, paths.key()).program, c.expected) << c.what;
  }
}

TEST(AppWindowArguments, AnAppWindowInItsOwnProfileSizedOnlyTheFirstTime) {
  const fs::path profile(L"C:\\Users\\Ann\\AppData\\Local\\Ibis Git\\browser");
  EXPECT_THAT(app_window_arguments("http://127.0.0.1:4000/#token=ab", profile, std::pair(1360, 860)),
              ElementsAre("--app=http://127.0.0.1:4000/#token=ab",
                          "--user-data-dir=C:\\Users\\Ann\\AppData\\Local\\Ibis Git\\browser", "--no-first-run",
                          "--no-default-browser-check", "--window-size=1360,860"));
  EXPECT_THAT(app_window_arguments("http://127.0.0.1:4000/#token=ab", profile, std::nullopt),
              ElementsAre("--app=http://127.0.0.1:4000/#token=ab",
                          "--user-data-dir=C:\\Users\\Ann\\AppData\\Local\\Ibis Git\\browser", "--no-first-run",
                          "--no-default-browser-check"));
}

TEST(RunningInstance, ItsFileReadsBackAndAnythingElseIsNothing) {
  const RunningInstance running{4242, std::string(64, 'a'), 1234};
  const auto back = parse_instance(instance_text(running));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->port, 4242);
  EXPECT_EQ(back->token, running.token);
  EXPECT_EQ(back->pid, 1234u);
  for (const char* garbled : {"", "4242", "4242 abc", "0 abc 1", "70000 abc 1", "4242 ABC 1", "4242 abc x", "x abc 1",
                              "4242  1", "4242 abc 1 2"})
    EXPECT_FALSE(parse_instance(garbled)) << garbled;
  // One mark per data folder, whatever the case of its path.
  EXPECT_EQ(instance_mutex_name(L"C:\\Users\\Ann\\AppData\\Local\\Ibis Git"),
            instance_mutex_name(L"c:\\users\\ann\\appdata\\local\\ibis git"));
  EXPECT_NE(instance_mutex_name(L"C:\\Users\\Ann\\AppData\\Local\\Ibis Git"),
            instance_mutex_name(L"C:\\Users\\Bob\\AppData\\Local\\Ibis Git"));
  EXPECT_TRUE(instance_mutex_name(L"C:\\x").starts_with(L"Local\\Ibis Git "));
}

// The program as a user starts it, with no mode, showing its window through the stand-in browser.
class AppWindowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("IBIS_GIT_BINARY");
    if (!binary) GTEST_SKIP() << "IBIS_GIT_BINARY is not set";
    program_ = binary;
    if (program_.starts_with("/")) program_ = "Z:" + program_;  // wine's view of the build machine's files
    local_ = dir_.path() / utf8_path("Local Данные");
    fs::create_directory(local_);
  }

  // `env` on top of the usual variables.
  Result<ChildProcess> start(const char* mode, std::vector<std::string> args = {},
                             std::vector<std::pair<std::string, std::string>> env = {}) {
    ProcessSpec run;
    run.program = program_;
    run.args = std::move(args);
    run.env = {{"LOCALAPPDATA", path_text(local_)},
               {std::string(kBrowserVariable), path_text(executable_path()->parent_path() / "windows_browser_standin.exe")},
               {"IBIS_STANDIN_RECORD", path_text(record())},
               {"IBIS_STANDIN_MODE", mode},
               {"PATH", path_text(dir_.path())}};  // no git anywhere
    run.env.insert(run.env.end(), env.begin(), env.end());
    return spawn(run);
  }

  // The program's exit code, or nothing when it is still running after 30 s (then it is ended).
  static std::optional<unsigned> ends(ChildProcess& child) {
    auto done = std::async(std::launch::async, [&child] { return child.wait(); });
    if (done.wait_for(30s) == std::future_status::ready) return done.get();
    child.kill();
    done.get();
    return std::nullopt;
  }

  fs::path record() const { return dir_.path() / "record.txt"; }
  fs::path data() const { return local_ / utf8_path("Ibis Git"); }

  // The stand-in's lines, once it has written them (within 30 s).
  std::vector<std::string> recorded() const {
    for (int i = 0; i < 300 && !fs::exists(record()); ++i) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(100ms);
    std::ifstream in(record());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  ibis::testing::TempDir dir_;
  fs::path local_;
  std::string program_;
};

TEST_F(AppWindowProgram, TheBrowserGetsTheAddressWithTheTokenAndTheProgramEndsWithItsWindow) {
  for (const bool first : {true, false}) {
    fs::remove(record());
    auto child = start("leave");
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(ends(*child), std::optional<unsigned>(0u)) << "the program outlived its window";
    const auto lines = recorded();
    ASSERT_GE(lines.size(), 7u) << ::testing::PrintToString(lines);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("--app=http://127\\.0\\.0\\.1:(\\d+)/#token=[0-9a-f]{64}")))
        << lines[0];
    EXPECT_EQ(lines[1], "--user-data-dir=" + path_text(data() / "browser"));
    EXPECT_EQ(lines[2], "--no-first-run");
    EXPECT_EQ(lines[3], "--no-default-browser-check");
    std::size_t at = 4;
    // Sized by the program the first time only; the browser keeps the size in its profile after.
    if (first) {
      EXPECT_EQ(lines[at++], "--window-size=1360,860");
    }
    EXPECT_TRUE(lines[at++].starts_with("pid ")) << lines[at - 1];
    EXPECT_EQ(lines[at++], "page 200");
    EXPECT_TRUE(std::regex_match(lines[at], std::regex(R"(version 200 "\d+\.\d+\.\d+.*")"))) << lines[at];
    // The same port run after run: the page's settings are stored for its origin.
    std::ifstream port_file(data() / "port");
    std::string port;
    port_file >> port;
    EXPECT_EQ(port, m[1].str());
    // What the real browser would have made.
    fs::create_directories(data() / "browser");
  }
}

TEST_F(AppWindowProgram, TheWindowEndsWithTheProgram) {
  auto child = start("stay");
  ASSERT_TRUE(child) << child.error();
  const auto lines = recorded();
  std::string pid_line;
  for (const auto& line : lines)
    if (line.starts_with("pid ")) pid_line = line;
  ASSERT_FALSE(pid_line.empty()) << ::testing::PrintToString(lines);
  const DWORD pid = static_cast<DWORD>(std::stoul(pid_line.substr(4)));
  const Fd browser(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  ASSERT_TRUE(browser.valid());
  EXPECT_EQ(::WaitForSingleObject(browser.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // However the program ends, even killed, its window goes with it.
  child->kill();
  child->wait();
  EXPECT_EQ(::WaitForSingleObject(browser.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(AppWindowProgram, ASecondStartHandsItsFolderToTheRunningOneAndEnds) {
  auto first = start("stay");
  ASSERT_TRUE(first) << first.error();
  const auto lines = recorded();
  ASSERT_FALSE(lines.empty());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("--app=(http://127\\.0\\.0\\.1:\\d+)/#token=([0-9a-f]{64})")))
      << lines[0];
  const std::string base = m[1].str();
  const std::string token = m[2].str();
  // The address waits for the later start in the user's own folder, and goes with the program.
  std::string port, saved_token;
  std::ifstream(data() / "instance") >> port >> saved_token;  // closed at once: the program removes it
  EXPECT_EQ(base, "http://127.0.0.1:" + port);
  EXPECT_EQ(saved_token, token);

  const auto next = [&] {
    HttpRequest request;
    request.method = "POST";
    request.url = base + "/api/call/launch_next";
    request.headers = {"X-Ibis-Token: " + token, "Content-Type: application/json"};
    request.body = "{}";
    request.low_speed_seconds = 60;  // a wait that went wrong ends
    return std::async(std::launch::async, [request] { return http_request(request); });
  };
  const fs::path folder = dir_.path() / utf8_path("Проект two");
  fs::create_directory(folder);
  for (const auto& handed : {path_text(folder), path_text(dir_.path())}) {
    auto asked = next();
    fs::remove(record());
    auto second = start("leave", {handed});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(ends(*second), std::optional<unsigned>(0u)) << "the second start did not end";
    ASSERT_EQ(asked.wait_for(30s), std::future_status::ready) << "the running program was not handed " << handed;
    auto answer = asked.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, text::json_string(handed));
    // No second window: the browser profile stays the running program's.
    EXPECT_FALSE(fs::exists(record()));
  }
  first->kill();
  first->wait();
  // A start after the running one was ended (its mark abandoned) is the first again.
  fs::remove(record());
  auto again = start("leave");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(ends(*again), std::optional<unsigned>(0u));
  EXPECT_FALSE(recorded().empty()) << "the start after the running one ended opened no window";
  EXPECT_FALSE(fs::exists(data() / "instance")) << "the file outlived the program";
}

TEST_F(AppWindowProgram, AStartUpFailureIsShownInABoxWithItsText) {
  const fs::path box = dir_.path() / "box.txt";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"the browser cannot be started",
       {{std::string(kBrowserVariable), path_text(dir_.path() / "no browser.exe")}},
       "Ibis Git could not open its window: " + path_text(dir_.path() / "no browser.exe") + ": "},
      {"no folder for its data", {{"LOCALAPPDATA", ""}}, "Ibis Git could not open its window: the folder for local"},
  };
  for (const auto& c : cases) {
    fs::remove(box);
    auto env = c.env;
    env.emplace_back(std::string(kErrorBoxFileVariable), path_text(box));
    auto child = start("leave", {}, env);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(ends(*child), std::optional<unsigned>(1u)) << c.what;
    std::ifstream in(box);
    const std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(shown.starts_with(c.says)) << c.what << ": " << shown;
  }
}

}  // namespace
}  // namespace ibis::platform::win
