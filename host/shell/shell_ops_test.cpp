/*
 * Checks file_uri on POSIX, UTF-8, reserved-character, drive and share paths, and checks
 * run_shell_op case by case in both modes against a recording FakeHost. FakeHost logs each host
 * call as text in did and answers the picker at once with a fixed path. The run helper turns the
 * callback into a returned Result and flags a second answer. Each case names the expected answer
 * or failure text and the first logged host action, and a failure must leave the log empty.
 */
#include "shell/shell_ops.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace ibis::shell {
namespace {

using nlohmann::json;

struct FakeHost final : ShellHost {
  std::vector<std::string> did;
  // Starts true so is_maximized answers "true" without setup.
  bool maximized = true;
  bool system_picker = false;
  void minimize() override { did.push_back("minimize"); }
  void close() override { did.push_back("close"); }
  bool is_maximized() const override { return maximized; }
  void set_decorated(bool on) override { did.push_back(on ? "decorated" : "bare"); }
  void pick_folder(const std::string& title, ShellDone done) override {
    did.push_back("pick " + title);
    // Answers before returning, so run already holds the answer when run_shell_op comes back.
    done(std::string("\"/picked\""));
  }
  bool picks_folders_in_browser() const override { return system_picker; }
  Result<void> open(const std::string& target) override {
    did.push_back("open " + target);
    return {};
  }
};

Result<std::string> run(std::string_view name, const json& args, Mode mode, FakeHost& host) {
  std::optional<Result<std::string>> answer;
  run_shell_op(name, args, mode, host, [&](Result<std::string> r) {
    EXPECT_FALSE(answer) << "answered twice";
    answer = std::move(r);
  });
  // An operation that never calls done before returning yields the failure "no answer".
  if (!answer) return fail("no answer");
  return *answer;
}

#ifdef _WIN32
// A platform's absolute path with a space, so the URI must show %20; the Windows form also tests
// backslashes and the drive prefix.
constexpr const char* kAbsolute = "C:\\a b";
#else
constexpr const char* kAbsolute = "/a b";
#endif
// The first character picks the expected log entry: '/' gives the POSIX URI, otherwise the drive
// form.
const std::string kAbsoluteUri = std::string("open ") + (kAbsolute[0] == '/' ? "file:///a%20b" : "file:///C:/a%20b");

TEST(ShellOps, FileUrisOfAbsolutePaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a b", "file:///a%20b"},
      {"/r/\xC3\xBC/\xE6\x96\x87.txt", "file:///r/%C3%BC/%E6%96%87.txt"},
      {"/a#b?c%d", "file:///a%23b%3Fc%25d"},
      {"C:\\Users\\ada\\repo", "file:///C:/Users/ada/repo"},
      {"\\\\server\\share\\a", "file://server/share/a"},
  };
  for (const auto& [path, uri] : cases) EXPECT_EQ(file_uri(path), uri) << path;
}

TEST(ShellOps, EachModeAnswersWhatItOffers) {
  const struct {
    std::string_view name;
    json args;
    Mode mode;
    std::optional<std::string> result;  // nothing: a failure
    std::string text;                   // the failure text, or what the host did
    bool system_picker = false;         // the host shows the system's folder dialog in browser mode too
  } cases[] = {
      {op::kMinimize, json::object(), Mode::Window, "null", "minimize"},
      {op::kMinimize, json::object(), Mode::Browser, std::nullopt, "Not available in browser mode: minimize"},
      {op::kClose, json::object(), Mode::Window, "null", "close"},
      {op::kIsMaximized, json::object(), Mode::Window, "true", ""},
      {op::kSetDecorations, {{"decorated", false}}, Mode::Window, "null", "bare"},
      {op::kSetDecorations, {{"decorated", "no"}}, Mode::Window, std::nullopt,
       "Invalid argument `decorated` for `set_decorations`: expected true or false"},
      {op::kPickFolder, {{"title", "Open"}}, Mode::Window, "\"/picked\"", "pick Open"},
      {op::kPickFolder, json::object(), Mode::Browser, std::nullopt, "Not available in browser mode: pick_folder"},
      {op::kPickFolder, {{"title", "Clone"}}, Mode::Browser, "\"/picked\"", "pick Clone", true},
      {op::kMinimize, json::object(), Mode::Browser, std::nullopt, "Not available in browser mode: minimize", true},
      {op::kOpen, {{"target", kAbsolute}}, Mode::Browser, "null", kAbsoluteUri},
      {op::kOpen, {{"target", "a b"}}, Mode::Browser, std::nullopt, "Cannot open a b"},
      {op::kOpen, {{"target", "https://example.org/x"}}, Mode::Window, "null", "open https://example.org/x"},
      {op::kOpen, {{"target", "javascript:alert(1)"}}, Mode::Window, std::nullopt, "Cannot open javascript:alert(1)"},
      {op::kVersion, json::object(), Mode::Browser, "\"" + std::string(kAppVersion) + "\"", ""},
      {"resize_to", json::object(), Mode::Window, std::nullopt, "Unknown window operation: resize_to"},
      {"resize_to", json::object(), Mode::Browser, std::nullopt, "Not available in browser mode: resize_to"},
  };
  for (const auto& c : cases) {
    // A fresh host per case, so did holds only that case's actions.
    FakeHost host;
    // The picker flag exempts only pick_folder: minimize still fails in browser mode with it set.
    host.system_picker = c.system_picker;
    const auto r = run(c.name, c.args, c.mode, host);
    const std::string what = std::string(c.name) + (c.mode == Mode::Window ? " (window)" : " (browser)");
    if (c.result) {
      ASSERT_TRUE(r) << what << ": " << r.error();
      EXPECT_EQ(*r, *c.result) << what;
      // Only the first action is compared; an empty log compares as empty text, as for
      // is_maximized and version.
      EXPECT_EQ(host.did.empty() ? "" : host.did.front(), c.text) << what;
    } else {
      ASSERT_FALSE(r) << what;
      EXPECT_EQ(r.error(), c.text) << what;
      // Refusals and bad arguments happen before any host call.
      EXPECT_TRUE(host.did.empty()) << what;
    }
  }
}

}  // namespace
}  // namespace ibis::shell
