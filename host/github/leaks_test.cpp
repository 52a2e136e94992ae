// No secret leaks: with a recognisable token in the keyring, the actions that use it (fetch, push,
// clone, GitHub calls, a whole sign-in) run against loopback servers that refuse them, and the token
// shows up nowhere but where it must go: in no child's argument list (a git wrapper and git's own
// trace record every process), no line on standard output or error, no channel message, no failure
// text and no file the program wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bridge/channel.h"
#include "git/action.h"
#include "git/clone.h"
#include "github/api.h"
#include "github/fake_server.h"
#include "github/signin.h"
#include "github/token_store.h"
#include "platform/environment.h"
#include "testing/fake_git.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace ibis::github {
namespace {

namespace fs = std::filesystem;
using ibis::testing::PathPrefix;
using ibis::testing::ScopedEnv;
using ibis::testing::TempDir;

constexpr const char* kStored = "gho_LeakCanaryStored7Qx2Zr9Wm4";
constexpr const char* kIssued = "gho_LeakCanaryIssued3Kp8Vt6Yh1";

class Sink final : public bridge::ChannelSink {
 public:
  void message(std::uint64_t, std::string json) override { all += json + "\n"; }
  void end(std::uint64_t) override {}
  std::string all;
};

// Standard output and error of this process go to a file while it lives.
class CapturedStdio {
 public:
  explicit CapturedStdio(const fs::path& file) : file_(file) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    std::FILE* f = std::fopen(file.c_str(), "w");
    ::dup2(::fileno(f), 1);
    ::dup2(::fileno(f), 2);
    std::fclose(f);
  }
  ~CapturedStdio() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
  }

 private:
  fs::path file_;
  int saved_out_ = -1, saved_err_ = -1;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file under `root` that holds `secret`.
std::vector<fs::path> files_holding(const fs::path& root, const std::string& secret) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       it != end; it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && read_all(it->path()).find(secret) != std::string::npos) out.push_back(it->path());
  }
  return out;
}

std::string basic(const std::string& user_password) {
  // base64 of "user:password", as git sends it.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = -6;
  for (const char ch : user_password) {
    value = (value << 8) + static_cast<unsigned char>(ch);
    bits += 8;
    while (bits >= 0) {
      out.push_back(kAlphabet[(value >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  if (bits > -6) out.push_back(kAlphabet[((value << 8) >> (bits + 8)) & 0x3F]);
  while (out.size() % 4) out.push_back('=');
  return "Basic " + out;
}

TEST(NoSecretLeaks, TheTokenGoesOnlyWhereItMust) {
  if (platform::environment_variable("IBIS_NO_SECRET_SERVICE")) GTEST_SKIP() << "runs with a Secret Service only";
  TempDir work;
  const auto home = platform::environment_variable("HOME");
  ASSERT_TRUE(home);
  // Every git the host starts records its arguments; git records every process it starts.
  ibis::testing::write_script(work / "bin" / "git", "printf '%s\\n' \"$0\" \"$@\" >> '" + (work / "argv").string() +
                                                  "'\nexec '" + ibis::testing::real_git().string() + "' \"$@\"\n");
  ibis::testing::write_script(work / "bin" / "fake-ssh",
                        "printf '%s\\n' \"$0\" \"$@\" >> '" + (work / "argv").string() +
                            "'\necho 'ssh: connect to host fake-host port 22: Connection refused' >&2\nexit 255\n");
  PathPrefix on_path(work / "bin");
  ScopedEnv trace("GIT_TRACE", (work / "trace").c_str());
  ScopedEnv ssh("GIT_SSH_COMMAND", (work / "bin" / "fake-ssh").c_str());

  // GitHub for the loopback: every git request and API call refused, the token exchange issues kIssued.
  testing::FakeHttpServer github([](const testing::SeenRequest& r) -> testing::Reply {
    if (r.method == "POST" && r.target == "/login/oauth/access_token")
      return {200, std::string(R"({"access_token":")") + kIssued + R"(","token_type":"bearer"})"};
    if (r.target.find("/repo.git/") == 0)
      return {401, "Unauthorized\n", {"WWW-Authenticate: Basic realm=\"GitHub\""}};
    return {401, R"({"message":"Bad credentials"})"};
  });
  ASSERT_TRUE(store_token(kStored).ok());
  const NetworkAuth auth{github.origin(), [] { return read_token(); }};

  ibis::testing::Repo repo(work / "repo");
  repo.commit("one", {{"a.txt", "a\n"}});
  repo.git({"remote", "add", "origin", github.origin() + "/repo.git"});
  std::string failures;
  auto progress_owner = std::make_shared<Sink>();
  {
    CapturedStdio stdio(work / "stdio");
    bridge::Channel progress(progress_owner);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"fetch", "origin"},
             {"push", "origin", "main"},
             {"pull", "origin", "main"},
             {"fetch", "fake-host:repo.git"},
         }) {
      auto r = git::run_action(repo.path(), args, std::nullopt, auth, progress);
      EXPECT_FALSE(r.ok()) << args[0];
      if (!r) failures += r.error() + "\n";
    }
    auto cloned = git::clone_repo(github.origin() + "/repo.git", (work / "clone").string(), auth, progress);
    EXPECT_FALSE(cloned.ok());
    if (!cloned) failures += cloned.error() + "\n";
    EXPECT_FALSE(fs::exists(work / "clone"));

    if (auto r = github_user(github.origin(), read_token()); !r) failures += r.error() + "\n";
    if (auto r = github_repos(github.origin(), read_token()); !r) failures += r.error() + "\n";
    if (auto r = github_add_ssh_key(github.origin(), read_token(), "laptop", "ssh-ed25519 AAAA"); !r)
      failures += r.error() + "\n";

    // A whole sign-in: the browser comes back with a code, the exchange issues kIssued.
    LoginFlow flow;
    flow.web_origin = github.origin();
    flow.app = {"Iv1.leaks", "secret-leaks"};
    flow.done_page = "Done";
    std::thread browser;
    flow.open_url = [&browser](const std::string& url) -> Result<void> {
      browser = std::thread([url] {
        const std::string redirect = testing::url_param(url, "redirect_uri");
        const auto colon = redirect.find("%3A", redirect.find("127.0.0.1"));
        const auto port = static_cast<std::uint16_t>(std::stoul(redirect.substr(colon + 3)));
        testing::send_raw(port, testing::get_request("/callback?code=c0de&state=" + testing::url_param(url, "state")));
      });
      return {};
    };
    auto signed_in = github_login(flow);
    if (browser.joinable()) browser.join();
    EXPECT_TRUE(signed_in.ok()) << signed_in.error();
    EXPECT_EQ(read_token(), std::optional<std::string>(kIssued));
    // Using the new token fails the same way.
    auto user = github_user(github.origin(), read_token());
    if (!user) failures += user.error() + "\n";
  }

  // The token did reach the servers that needed it: git's credential exchange and the API.
  bool git_sent_it = false, api_sent_it = false;
  for (const auto& r : github.requests()) {
    if (r.header("Authorization") == basic(std::string("x-access-token:") + kStored)) git_sent_it = true;
    if (r.header("Authorization") == std::string("Bearer ") + kStored ||
        r.header("Authorization") == std::string("token ") + kStored)
      api_sent_it = true;
  }
  EXPECT_TRUE(git_sent_it);
  EXPECT_TRUE(api_sent_it);

  const std::string argv = read_all(work / "argv");
  const std::string traced = read_all(work / "trace");
  const std::string stdio = read_all(work / "stdio");
  EXPECT_NE(argv.find("fetch"), std::string::npos);
  EXPECT_NE(traced.find("run_command"), std::string::npos);
  for (const std::string secret : {kStored, kIssued}) {
    EXPECT_EQ(argv.find(secret), std::string::npos) << "argument list";
    EXPECT_EQ(traced.find(secret), std::string::npos) << "git trace";
    EXPECT_EQ(stdio.find(secret), std::string::npos) << "standard output or error";
    EXPECT_EQ(progress_owner->all.find(secret), std::string::npos) << "channel";
    EXPECT_EQ(failures.find(secret), std::string::npos) << failures;
    fs::remove(work / "trace");
    fs::remove(work / "stdio");
    EXPECT_TRUE(files_holding(work.path(), secret).empty()) << files_holding(work.path(), secret).front();
    EXPECT_TRUE(files_holding(*home, secret).empty()) << files_holding(*home, secret).front();
  }
  EXPECT_TRUE(delete_token().ok());
}

}  // namespace
}  // namespace ibis::github
