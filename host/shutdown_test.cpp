// Closing the application while work is under way: what waits on the user is cancelled, and nothing
// a task still uses is freed under it (make test runs these under AddressSanitizer too).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "app.h"
#include "base/path.h"
#include "bridge/bridge.h"
#include "platform/http.h"
#include "testing/fake_git.h"
#include "testing/git_fixture.h"
#include "testing/recording_channel.h"
#include "testing/temp_dir.h"

namespace ibis {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

bool has_message(const std::vector<std::string>& messages) { return !messages.empty(); }

// The host, pool and bridge as run() makes them.
struct Running {
  std::shared_ptr<Host> host;
  bridge::WorkerPool pool;
  std::optional<bridge::Bridge> bridge;
  explicit Running(Services services) : host(make_host(std::move(services))) {
    bridge.emplace(shared_table(host), pool);
  }
};

std::future<Result<std::string>> call(bridge::Bridge& b, const char* name, const json& args,
                                      std::shared_ptr<testing::RecordingSink> sink = nullptr) {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = promise->get_future();
  const bridge::ChannelFactory channels = [sink](std::string_view, const json*)
      -> Result<std::shared_ptr<bridge::Channel>> { return std::make_shared<bridge::Channel>(sink); };
  b.call(name, args, channels, [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
  return answer;
}

TEST(Shutdown, CancelsASignInWaitingForTheBrowserAndRefusesLaterCalls) {
  auto opened = std::make_shared<std::promise<std::string>>();
  Services services;
  services.open_url = [opened](const std::string& url) -> Result<void> {
    opened->set_value(url);
    return {};
  };
  Running app(std::move(services));
  auto login = call(*app.bridge, "github_login", {{"clientId", "id"}, {"clientSecret", "secret"}, {"donePage", "Done"}});
  auto url = opened->get_future();
  ASSERT_EQ(url.wait_for(20s), std::future_status::ready);

  // Once a stray request has been answered, the sign-in is surely waiting for the browser.
  const std::string authorize = url.get();
  const std::string key = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
  const auto at = authorize.find(key);
  ASSERT_NE(at, std::string::npos) << authorize;
  const std::string port = authorize.substr(at + key.size(), authorize.find('%', at + key.size()) - at - key.size());
  platform::HttpRequest stray;
  stray.url = "http://127.0.0.1:" + port + "/favicon.ico";
  auto answered = platform::http_request(stray);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered->status, 404);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(app.bridge->shutdown(20s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // not the 300 s the browser gets
  auto r = login.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");

  for (const char* name : {"launch_path", "status"}) {
    auto late = call(*app.bridge, name, {{"repo", "/"}}).get();
    ASSERT_FALSE(late) << name;
    EXPECT_EQ(late.error(), bridge::kClosing) << name;
  }
}

TEST(Shutdown, EndsARunningTerminal) {
  testing::TempDir cwd;
  Running app(Services{});
  auto output = std::make_shared<testing::RecordingSink>();
  auto open = call(*app.bridge, "terminal_open",
                   {{"id", 7}, {"cwd", path_text(cwd.path())}, {"cols", 80}, {"rows", 24}, {"output", json::object()}},
                   output);
  // The session registers on a worker; until it has, writes are dropped, so keep asking.
  for (int i = 0; i < 100 && !output->wait_until(has_message, 200ms); ++i) {
    auto written = call(*app.bridge, "terminal_write", {{"id", 7}, {"data", "echo ready\r"}}).get();
    ASSERT_TRUE(written) << written.error();
  }
  ASSERT_TRUE(output->wait_until(has_message, 1s));

  EXPECT_TRUE(app.bridge->shutdown(20s));
  auto r = open.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "null");
  EXPECT_EQ(output->last(), "[]");  // the session's closing message, then the end marker
  EXPECT_TRUE(output->ended().has_value());
}

TEST(Shutdown, EndsTheGitOfAnOpenHistoryListing) {
  testing::Repo repo;
  repo.commit("one", {{"a.txt", "1\n"}});
  // A log without end that waits on its pipe once the listing has read its first page.
  const testing::FakeGit fake(
      "case \" $* \" in\n"
      "  *\" log \"*) echo $$ > \"$d/log.pid\"; exec yes \"$(printf 'h\\037\\037A\\037e\\0371\\037\\037s\\036')\" ;;\n"
      "esac\n"
      "exec \"$REAL\" \"$@\"\n");
  Running app(Services{});
  auto opened = call(*app.bridge, "log_open", {{"repo", repo.root()}, {"skip", 0}, {"count", 2}}).get();
  ASSERT_TRUE(opened) << opened.error();
  const auto session = json::parse(*opened)["session"];
  ASSERT_TRUE(session.is_number());
  pid_t pid = 0;
  std::ifstream(fake / "log.pid") >> pid;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, 0), 0);

  EXPECT_TRUE(app.bridge->shutdown(20s));
  EXPECT_EQ(::kill(pid, 0), -1);  // killed and waited for
  auto late = call(*app.bridge, "log_next", {{"session", session}, {"count", 2}}).get();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), bridge::kClosing);
}

TEST(Shutdown, AStreamingCloneOutlivesTheBridgeWithItsShareOfTheHost) {
  // A git that streams progress until the test lets it finish (or a minute passes), then succeeds:
  // the bridge must go while the clone certainly still runs, however slow the machine.
  testing::TempDir flags;
  const auto go = flags / "go";
  const testing::FakeGit fake("i=0\nwhile [ ! -e '" + path_text(go) + "' ] && [ $i -lt 600 ]; do "
                              "printf 'Receiving objects: %d%% (1/1)\\r' $((i % 100)) >&2; sleep 0.1; i=$((i+1)); done\n"
                              "printf 'Receiving objects: 100%% (1/1), done.\\n' >&2\n");
  testing::TempDir parent;
  const std::string dest = path_text(parent / "copy");

  auto progress = std::make_shared<testing::RecordingSink>();
  std::future<Result<std::string>> clone;
  std::weak_ptr<Host> host;
  {
    Running app(Services{});
    host = app.host;
    clone = call(*app.bridge, "clone_repo", {{"url", "https://example.invalid/r.git"}, {"dest", dest}, {"submodules", false}, {"progress", json::object()}},
                 progress);
    ASSERT_TRUE(progress->wait_until(has_message, 20s));
    EXPECT_FALSE(app.bridge->shutdown(100ms));  // still streaming
  }  // the bridge, the pool and this test's share of the host are gone
  EXPECT_FALSE(host.expired());  // the clone's task still holds the host
  testing::write_file(go, "");

  auto r = clone.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, json(dest).dump());
  EXPECT_TRUE(progress->ended().has_value());
  for (int i = 0; i < 3000 && !host.expired(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(host.expired());  // released with the task
}

}  // namespace
}  // namespace ibis
