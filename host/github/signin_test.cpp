/*
 * Drives github_login end to end against a fake GitHub on loopback and a scripted browser thread
 * that sends raw requests to the flow's listener. The fixture reads the port and state back out of
 * the URL the flow opens, puts the state in place of STATE in each scripted request, and records
 * the listener's answers in order. The fake server logs every request and lets a test swap the
 * token reply or hold the token endpoint behind a gate. SignInCommands runs the same flow through
 * the command table, with cancel tests racing github_login_cancel against running sign-ins. The
 * last test reruns the binary without a secret store.
 */
#include "github/signin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/worker_pool.h"
#include "github/commands.h"
#include "github/fake_server.h"
#include "github/oauth.h"
#include "github/token_store.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/secret_store.h"
#include "runner/runner.h"

namespace ibis::github {
namespace {

using testing::FakeHttpServer;
using testing::Reply;
using testing::SeenRequest;

// The token the fake endpoint hands out by default. Tests compare the stored token with it.
constexpr const char* kToken = "gho_token-1";

// The listener's port, read back from the redirect_uri of an authorization URL.
std::uint16_t listener_port(const std::string& url) {
  // The redirect_uri is still percent-encoded, so the port follows the escaped colon. strtoul
  // stops at the next '%', and 0 means no port was found.
  const std::string redirect = testing::url_param(url, "redirect_uri");
  const std::string marker = "127.0.0.1%3A";
  const std::size_t at = redirect.find(marker);
  if (at == std::string::npos) return 0;
  return static_cast<std::uint16_t>(std::strtoul(redirect.c_str() + at + marker.size(), nullptr, 10));
}

std::string replace_state(std::string request, const std::string& state) {
  // Replaces every occurrence, so a script may name the state more than once.
  for (std::size_t at; (at = request.find("STATE")) != std::string::npos;) request.replace(at, 5, state);
  return request;
}

// Empty when the answer has no blank line ending its headers.
std::string body_of(const std::string& response) {
  const std::size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// A loopback GitHub (token endpoint and /user) and a browser that, once the flow opens the
// authorization page, sends its scripted requests ("STATE" replaced by the flow's state) to the
// loopback listener, one after the other.
class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests need a working keyring. The child run, which has this variable set, only runs
    // the test at the end of the file.
    if (platform::environment_variable("IBIS_NO_SECRET_SERVICE")) GTEST_SKIP() << "runs with a Secret Service only";
    // Each test starts with no stored token, so read_token reflects only this test's flow.
    ASSERT_TRUE(delete_token().ok());
  }
  void TearDown() override {
    // Joining before deleting the token lets the browser thread finish reading any answer it is
    // still waiting on.
    if (browser_.joinable()) browser_.join();
    (void)delete_token();
  }

  void set_token_reply(Reply reply) {
    // Pairs with the lock in the fake server's handler, which runs on the server's thread.
    std::lock_guard lock(mutex_);
    token_reply_ = std::move(reply);
  }

  // Plays the browser for the URL the flow opens.
  void browse(const std::string& url, std::vector<std::string> script) {
    opened_url_ = url;
    // Any earlier browser is joined first, so each flow's answers are collected on their own.
    // responses_ is written only by the new thread and is read after login joins it.
    if (browser_.joinable()) browser_.join();
    responses_.clear();
    browser_ = std::thread([this, url, script = std::move(script)] {
      // Port and state come from the opened URL, just as a real browser would get them.
      const std::uint16_t port = listener_port(url);
      const std::string state = testing::url_param(url, "state");
      for (const auto& request : script) responses_.push_back(testing::send_raw(port, replace_state(request, state)));
    });
  }

  // Uses a complete app pair and a done page holding markup characters, so escaping is visible in
  // the final answer.
  LoginFlow flow(std::vector<std::string> script) {
    LoginFlow f;
    f.web_origin = github_.origin();
    f.app = {"Iv1.test", "secret-1"};
    f.done_page = "Done <b>&";
    // Opening starts the scripted browser and returns at once, so the flow reaches its listener
    // loop while requests are still arriving.
    f.open_url = [this, script = std::move(script)](const std::string& url) -> Result<void> {
      browse(url, script);
      return {};
    };
    f.focus_window = [this] { ++focused_; };
    return f;
  }

  // Runs the flow to its end and waits for the browser to have read every answer.
  Result<void> login(const LoginFlow& f) {
    // Joining after the flow ends guarantees every answer was read before a test looks at
    // responses_.
    auto r = github_login(f);
    if (browser_.joinable()) browser_.join();
    return r;
  }

  // Keeps only token exchanges from the server's log; calls such as /user are left out.
  std::vector<SeenRequest> token_requests() const {
    std::vector<SeenRequest> out;
    for (auto& r : github_.requests()) {
      if (r.target == "/login/oauth/access_token") out.push_back(r);
    }
    return out;
  }

  std::mutex mutex_;
  // By default the token endpoint replies with success and kToken.
  Reply token_reply_{200, std::string(R"({"access_token":")") + kToken + R"(","token_type":"bearer","scope":"repo"})"};
  FakeHttpServer github_{[this](const SeenRequest& r) -> Reply {
    if (r.method == "POST" && r.target == "/login/oauth/access_token") {
      // The gate is copied out under the lock and run without it, so a gated call does not hold
      // the mutex while it waits.
      std::function<void()> gate;
      {
        std::lock_guard lock(mutex_);
        gate = token_gate_;
      }
      if (gate) gate();
      std::lock_guard lock(mutex_);
      return token_reply_;
    }
    if (r.method == "GET" && r.target == "/user") {
      return {200, R"({"login":"ada","id":1,"name":"Ada Lovelace","avatar_url":"https://avatars.example/u/1"})"};
    }
    return {404, R"({"message":"Not Found"})"};
  }};
  std::function<void()> token_gate_;  // runs before the token endpoint answers
  std::thread browser_;
  std::string opened_url_;
  std::vector<std::string> responses_;
  int focused_ = 0;
};

// Five stray requests come first: a foreign path, /callback without a query, a wrong state, no
// state, and the state with its first letter percent-encoded. Each gets its error page while the
// flow keeps waiting. The last request carries two codes with the state at the end, and only the
// first code is exchanged.
TEST_F(SignIn, StrayRequestsAreAnsweredAndTheCodeIsExchanged) {
  auto f = flow({
      testing::get_request("/favicon.ico"),
      testing::get_request("/callback"),
      testing::get_request("/callback?state=wrong&code=x"),
      testing::get_request("/callback?code=x"),
      testing::get_request("/callback?state=%53TATE&code=x"),  // the state's first letter encoded
      testing::get_request("/callback?code=c0de&code=other&state=STATE"),
  });
  auto r = login(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_token(), std::optional<std::string>(kToken));
  EXPECT_EQ(focused_, 1);

  // One answer per scripted request, in the order they were sent.
  ASSERT_EQ(responses_.size(), 6u);
  EXPECT_EQ(testing::status_line(responses_[0]), "HTTP/1.1 404 Not Found");
  EXPECT_NE(body_of(responses_[0]).find("<p>Not found</p>"), std::string::npos);
  EXPECT_EQ(testing::status_line(responses_[1]), "HTTP/1.1 404 Not Found");
  for (std::size_t i : {2u, 3u, 4u}) {
    EXPECT_EQ(testing::status_line(responses_[i]), "HTTP/1.1 400 Bad Request") << i;
    EXPECT_NE(body_of(responses_[i]).find("<p>Invalid state</p>"), std::string::npos) << i;
  }
  EXPECT_EQ(testing::status_line(responses_[5]), "HTTP/1.1 200 OK");
  // The done page "Done <b>&" must come back escaped.
  EXPECT_NE(body_of(responses_[5]).find("<p>Done &lt;b&gt;&amp;</p>"), std::string::npos);

  // The authorization page: keys in order, a fresh state, the S256 challenge of the verifier sent later.
  const std::string state = testing::url_param(opened_url_, "state");
  const std::string challenge = testing::url_param(opened_url_, "code_challenge");
  const std::uint16_t port = listener_port(opened_url_);
  ASSERT_NE(port, 0);
  const std::string redirect = "http://127.0.0.1:" + std::to_string(port) + "/callback";
  // The URL is rebuilt from its parts, so key order, escaping of redirect and scope, and the
  // absence of extra keys are all checked at once.
  EXPECT_EQ(opened_url_, github_.origin() + "/login/oauth/authorize?client_id=Iv1.test&redirect_uri=" +
                             percent_encode(redirect) + "&scope=repo%20read%3Auser%20write%3Apublic_key&state=" +
                             state + "&code_challenge=" + challenge + "&code_challenge_method=S256");
  EXPECT_EQ(state.size(), 43u);

  const auto exchanges = token_requests();
  ASSERT_EQ(exchanges.size(), 1u);
  const SeenRequest& exchange = exchanges[0];
  EXPECT_EQ(exchange.method, "POST");
  EXPECT_EQ(exchange.header("Accept"), "application/json");
  EXPECT_EQ(exchange.header("User-Agent"), "Ibis Git");
  EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
  // The exchange carries the client secret in its body and sends no Authorization header.
  EXPECT_EQ(exchange.header("Authorization"), "");
  const std::string prefix = "client_id=Iv1.test&client_secret=secret-1&code=c0de&redirect_uri=" +
                             form_encode(redirect) + "&code_verifier=";
  ASSERT_EQ(exchange.body.substr(0, prefix.size()), prefix);
  const std::string verifier = exchange.body.substr(prefix.size());
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_NE(verifier, state);
  // The verifier sent in the exchange must hash to the challenge from the URL, which ties the two
  // halves of PKCE together.
  EXPECT_EQ(code_challenge(verifier), challenge);
}

// A refusal ends the flow after one answer, with no exchange, no token and no focus.
TEST_F(SignIn, DeniedAccessEndsTheFlowWithoutExchange) {
  auto r = login(flow({testing::get_request(
      "/callback?state=STATE&error=access_denied&error_description=The+user+has+denied+your+application+access.")}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "GitHub access was not granted");
  ASSERT_EQ(responses_.size(), 1u);
  EXPECT_EQ(testing::status_line(responses_[0]), "HTTP/1.1 200 OK");
  EXPECT_NE(body_of(responses_[0]).find("<p>Access was not granted</p>"), std::string::npos);
  EXPECT_TRUE(token_requests().empty());
  EXPECT_FALSE(read_token().has_value());
  EXPECT_EQ(focused_, 0);
}

// Several flows run in one test, so each case compares against the exchange count from before its
// run.
TEST_F(SignIn, CodesReachTheExchangeAsTheyCame) {
  // 5000 pad bytes push the request line past the 4096-byte read, so whatever lies beyond the cut
  // is lost.
  const std::string pad(5000, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> script;
    std::string code;
  } cases[] = {
      {"empty code", {testing::get_request("/callback?state=STATE&code=")}, ""},
      // Only the first 4096 bytes are read: the state and code inside them still count ...
      {"long line", {testing::get_request("/callback?state=STATE&code=early&pad=" + pad)}, "early"},
      // ... and a state beyond them does not.
      {"state cut off",
       {testing::get_request("/callback?pad=" + pad + "&state=STATE&code=late"),
        testing::get_request("/callback?state=STATE&code=next")},
       "next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = token_requests().size();
    auto r = login(flow(c.script));
    ASSERT_TRUE(r) << r.error();
    const auto exchanges = token_requests();
    ASSERT_EQ(exchanges.size(), before + 1);
    // Codes reach the exchange exactly as they came; "&code=" followed directly by
    // "&redirect_uri=" shows an empty code is still exchanged.
    EXPECT_NE(exchanges.back().body.find("&code=" + c.code + "&redirect_uri="), std::string::npos)
        << exchanges.back().body;
  }
}

// Each reply ends the flow with its own error and stores nothing. A 200 body goes through
// access_token_from, and a 400 body through http_error_text.
TEST_F(SignIn, TokenExchangeFailures) {
  struct Case {
    Reply reply;
    std::string error;
  } cases[] = {
      {{200, R"({"error":"bad_verification_code","error_description":"The code passed is incorrect or expired."})"},
       "The code passed is incorrect or expired."},
      {{200, R"({"token_type":"bearer"})"}, "Sign-in failed"},
      {{400, R"({"message":"Bad request body"})"}, "GitHub 400: Bad request body"},
      {{400, "<html>no</html>"}, "GitHub 400: request rejected"},
  };
  for (const auto& c : cases) {
    set_token_reply(c.reply);
    auto r = login(flow({testing::get_request("/callback?state=STATE&code=c")}));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // A form-encoded 200 body fails to parse as JSON, and the parser's message is returned.
  set_token_reply({200, "access_token=gho_x&scope=repo"});
  auto not_json = login(flow({testing::get_request("/callback?state=STATE&code=c")}));
  ASSERT_FALSE(not_json);
  EXPECT_NE(not_json.error().find("parse error"), std::string::npos) << not_json.error();

  EXPECT_FALSE(read_token().has_value());
  EXPECT_EQ(focused_, 0);
}

TEST_F(SignIn, UnreachableTokenEndpoint) {
  auto f = flow({testing::get_request("/callback?state=STATE&code=c")});
  f.web_origin = "http://127.0.0.1:1";  // nothing listens there
  auto r = login(f);
  ASSERT_FALSE(r);
  // rfind at position 0 checks only the prefix, since the transport's own text follows it.
  EXPECT_EQ(r.error().rfind("Cannot reach GitHub: ", 0), 0u) << r.error();
  EXPECT_FALSE(read_token().has_value());
}

TEST_F(SignIn, OpenerFailureTimeOutAndMissingClientId) {
  // The opener's failure is returned unchanged, and no browser thread is started.
  auto f = flow({});
  f.open_url = [](const std::string&) -> Result<void> { return fail("No browser is installed"); };
  auto opener = login(f);
  ASSERT_FALSE(opener);
  EXPECT_EQ(opener.error(), "No browser is installed");

  auto quiet = flow({});  // the browser never comes back
  // A short limit keeps the time-out case fast; with no requests, the loop only polls until the
  // deadline.
  quiet.wait_limit = std::chrono::milliseconds(250);
  auto timed_out = login(quiet);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "Timed out waiting for the browser");

  // Cleared so the checks below can show the browser was never opened for an empty client ID. An
  // empty server log shows no exchange happened either.
  opened_url_.clear();
  auto nameless = flow({});
  nameless.app = {"", ""};
  auto missing = login(nameless);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The Client ID of a GitHub OAuth app is needed to sign in");
  EXPECT_TRUE(opened_url_.empty());
  EXPECT_TRUE(github_.requests().empty());
}

// The same flow through the command table, as the UI reaches it.
class SignInCommands : public SignIn {
 protected:
  // Builds a fresh command table with both the web origin and the API pointed at the fake server.
  // The default opener plays a browser that brings code c0de at once.
  void make_table(const OAuthApp& built_in) {
    services_.github.web_origin = github_.origin();
    services_.github.api_base = github_.origin();
    services_.open_url = [this](const std::string& url) -> Result<void> {
      browse(url, {testing::get_request("/callback?state=STATE&code=c0de")});
      if (opened_) opened_->set_value();
      return {};
    };
    services_.focus_window = [this] { ++focused_; };
    table_ = bridge::CommandTable();
    add_commands(table_, services_, built_in);
  }
  Result<std::string> call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    bridge::Bridge b(table_, pool_);
    return b.call_here(name, args, {});
  }
  nlohmann::json login_args(const std::string& id, const std::string& secret) {
    return {{"clientId", id}, {"clientSecret", secret}, {"donePage", "Done."}};
  }

  Services services_;
  bridge::CommandTable table_;
  bridge::WorkerPool pool_;
  std::optional<std::promise<void>> opened_;
};

TEST_F(SignInCommands, BuiltInAppWinsAndTheUserCanBeShownAfterwards) {
  make_table({"Iv1.builtin", "builtin-secret"});
  EXPECT_EQ(*call("github_built_in"), "true");
  // Before sign-in there is no token, and the command answers "null".
  EXPECT_EQ(*call("github_user"), "null");

  // A cancel with no flow running does not touch the next flow.
  EXPECT_EQ(*call("github_login_cancel"), "null");
  // The arguments name the user's app, but the complete built-in app is used for both the URL and
  // the exchange.
  auto r = call("github_login", login_args("mine", "my-secret"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "null");
  // The browser thread may still be reading the done page when the command returns.
  if (browser_.joinable()) browser_.join();
  EXPECT_EQ(testing::url_param(opened_url_, "client_id"), "Iv1.builtin");
  const auto exchanges = token_requests();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].body.rfind("client_id=Iv1.builtin&client_secret=builtin-secret&code=c0de&", 0), 0u);
  EXPECT_EQ(focused_, 1);

  // After sign-in, github_user calls /user with the stored token as a bearer header and returns
  // only login, name and avatar_url.
  auto user = call("github_user");
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(*user, R"({"login":"ada","name":"Ada Lovelace","avatar_url":"https://avatars.example/u/1"})");
  EXPECT_EQ(github_.requests().back().header("Authorization"), std::string("Bearer ") + kToken);
}

TEST_F(SignInCommands, WithoutBuiltInAppTheUsersAppIsUsed) {
  // With an empty built-in app, the user's pair goes into both the URL and the exchange.
  make_table({});
  EXPECT_EQ(*call("github_built_in"), "false");
  auto r = call("github_login", login_args("Iv1.mine", "my-secret"));
  ASSERT_TRUE(r) << r.error();
  if (browser_.joinable()) browser_.join();
  EXPECT_EQ(testing::url_param(opened_url_, "client_id"), "Iv1.mine");
  ASSERT_EQ(token_requests().size(), 1u);
  EXPECT_EQ(token_requests()[0].body.rfind("client_id=Iv1.mine&client_secret=my-secret&", 0), 0u);
}

TEST_F(SignInCommands, CancelEndsTheWaitingFlow) {
  make_table({"Iv1.builtin", "builtin-secret"});
  // This browser never calls back, so only the cancel can end the flow before the five-minute
  // kBrowserWait.
  services_.open_url = [this](const std::string& url) -> Result<void> {
    opened_url_ = url;  // a browser that never comes back
    opened_->set_value();
    return {};
  };
  // The promise must exist before the flow starts, because the opener sets it from the flow's
  // thread.
  opened_.emplace();
  auto waiting = opened_->get_future();
  auto flow = std::async(std::launch::async, [this] { return call("github_login", login_args("", "")); });
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(*call("github_login_cancel"), "null");
  ASSERT_EQ(flow.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto r = flow.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_TRUE(token_requests().empty());
}

// The first flow's browser never returns. The second flow completes while the first is still
// polling, and the cancel issued between them must end only the first.
TEST_F(SignInCommands, CancelReachesTheRunningSignInAndNotTheOneStartedNext) {
  make_table({"Iv1.builtin", "builtin-secret"});
  int opened = 0;
  std::promise<void> first_opened;
  services_.open_url = [&](const std::string& url) -> Result<void> {
    if (++opened == 1) {
      first_opened.set_value();  // this browser never comes back
    } else {
      browse(url, {testing::get_request("/callback?state=STATE&code=c0de")});
    }
    return {};
  };
  auto first = std::async(std::launch::async, [this] { return call("github_login", login_args("", "")); });
  ASSERT_EQ(first_opened.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The user cancels and at once signs in again, before the first flow has looked at the request.
  EXPECT_EQ(*call("github_login_cancel"), "null");
  auto second = call("github_login", login_args("", ""));
  ASSERT_TRUE(second) << second.error();
  // The second flow stored its token even though a cancel had been requested just before it
  // started.
  EXPECT_EQ(read_token(), std::optional<std::string>(kToken));
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto r = first.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");
}

// The gate holds the token endpoint once the request arrives, so the cancel lands while
// exchange_code is waiting. The token that then comes back must not be stored, and the window must
// not be focused.
TEST_F(SignInCommands, ACancelDuringTheCodeExchangeStoresNoToken) {
  make_table({"Iv1.builtin", "builtin-secret"});
  std::promise<void> exchanging;
  std::promise<void> answer;
  // A shared future, so the gate copied into the server's handler can wait on it.
  auto answered = answer.get_future().share();
  {
    std::lock_guard lock(mutex_);
    token_gate_ = [&exchanging, answered] {
      exchanging.set_value();
      answered.wait();
    };
  }
  auto flow = std::async(std::launch::async, [this] { return call("github_login", login_args("", "")); });
  ASSERT_EQ(exchanging.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(*call("github_login_cancel"), "null");
  // Released only after the cancel returns, so the flow sees the cancel when it checks after the
  // exchange.
  answer.set_value();
  ASSERT_EQ(flow.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto r = flow.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cancelled");
  EXPECT_EQ(read_token(), std::nullopt);
  EXPECT_EQ(focused_, 0);
}

// Without a keyring the sign-in says so at once, before the browser is sent anywhere: the token it
// would bring back would have nowhere to go.
TEST(SignInWithoutService, SaysSoBeforeTheBrowserOpens) {
  // In the parent run, reruns this same binary with the variable set and the session bus pointed
  // at a missing path. The single test must then pass in that child.
  if (!platform::environment_variable("IBIS_NO_SECRET_SERVICE")) {
    runner::Command c;
    c.program = platform::executable_path()->string();
    c.args = {"--gtest_filter=SignInWithoutService.*"};
    c.env = {{"IBIS_NO_SECRET_SERVICE", "1"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
    auto r = runner::run_captured(c);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 0u) << r->out;
    EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
    return;
  }
  Services services;
  // Any exchange would go to this port, but the store check fails before the browser step is
  // reached.
  services.github.web_origin = "http://127.0.0.1:9";
  int opened = 0;
  services.open_url = [&opened](const std::string&) -> Result<void> {
    ++opened;
    return {};
  };
  bridge::CommandTable table;
  add_commands(table, services, {});
  bridge::WorkerPool pool;
  bridge::Bridge b(table, pool);
  auto r = b.call_here("github_login", {{"clientId", "Iv1.mine"}, {"clientSecret", "s"}, {"donePage", "Done."}}, {});
  ASSERT_FALSE(r);
  // The error is the platform's no-store text, and an opener count of zero shows the check ran
  // before the browser step.
  EXPECT_EQ(r.error(), platform::kNoSecretStore);
  EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace ibis::github
