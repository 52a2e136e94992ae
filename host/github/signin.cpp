/*
 * Runs the GitHub sign-in from start to stored token. github_login checks the client ID and the
 * store, opens a loopback listener, draws a fresh state and verifier, and has the browser opened
 * at the authorization URL. It then waits in wait_for_callback until a request brings the right
 * state. exchange_code trades the code for a token, which is stored only if no cancel came
 * meanwhile. Cancellation goes through one LoginCancel shared by all sign-ins: each flow keeps the
 * count from its start and stops once that count changes.
 */
#include "github/signin.h"

#include "github/http.h"
#include "github/oauth.h"
#include "github/token_store.h"

namespace ibis::github {

namespace {

// Shared by every sign-in; github_login_cancel and closing the app request it.
LoginCancel cancel_requests;

// How often a waiting sign-in looks at the cancel flag and the clock.
constexpr std::chrono::milliseconds kPoll{100};
// The browser's request: its first read, at most this long, within this time.
constexpr std::size_t kRequestLimit = 4096;
// Only one read per connection is judged. A request line longer than kRequestLimit bytes is cut
// there, so a state that lies past the cut is never seen.
constexpr std::chrono::seconds kRequestWait{2};

// Posts client ID, secret, code, the same redirect URI used in the authorization URL, and the
// verifier as a form body, each value form-encoded. A transport failure is reported with status 0,
// and any status of 400 or above goes through http_error_text. Otherwise access_token_from reads
// the body, which also surfaces GitHub's own error text.
Result<std::string> exchange_code(const LoginFlow& flow, std::string_view code, std::string_view redirect,
                                  std::string_view verifier) {
  HttpRequest request;
  request.method = "POST";
  request.url = flow.web_origin + "/login/oauth/access_token";
  request.headers = {"Accept: application/json", "User-Agent: Ibis Git",
                     "Content-Type: application/x-www-form-urlencoded"};
  request.body = "client_id=" + form_encode(flow.app.client_id) +
                 "&client_secret=" + form_encode(flow.app.client_secret) + "&code=" + form_encode(code) +
                 "&redirect_uri=" + form_encode(redirect) + "&code_verifier=" + form_encode(verifier);
  auto response = http_send(request);
  if (!response) return fail(http_error_text({0, response.error()}));
  if (response->status >= 400) return fail(http_error_text({response->status, std::move(response->body)}));
  return access_token_from(response->body);
}

}  // namespace

OAuthApp choose_app(const OAuthApp& built_in, OAuthApp from_user) {
  // The built-in app counts only when both ID and secret are set. Otherwise the user's pair is
  // returned as is, even if incomplete, and github_login then rejects an empty ID.
  if (built_in.complete()) return built_in;
  return from_user;
}

LoginCancel& login_cancel() { return cancel_requests; }

Result<std::string> wait_for_callback(const platform::LoopbackListener& listener, std::string_view state,
                                      std::string_view done_page, const std::function<bool()>& cancelled,
                                      std::chrono::milliseconds limit) {
  // The deadline is fixed on entry, so answering stray requests does not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return fail("Timed out waiting for the browser");
    if (cancelled()) return fail("cancelled");
    // accept waits at most kPoll, so the cancel flag and the deadline are checked roughly every
    // 100 ms even when no browser connects.
    auto accepted = listener.accept(kPoll);
    if (!accepted) return accepted.failure();
    // An empty result means nothing connected within the poll. An error from accept ends the wait
    // instead.
    if (!*accepted) continue;
    platform::Connection& connection = **accepted;

    const CallbackVerdict verdict = judge_callback(connection.read_once(kRequestLimit, kRequestWait), state);
    switch (verdict.kind) {
      case CallbackVerdict::Kind::NotFound:
        connection.send_all(respond_page("404 Not Found", "Not found"));
        // Wrong paths and wrong states keep the loop waiting, so a favicon fetch or a forged
        // request cannot end the sign-in.
        continue;
      case CallbackVerdict::Kind::BadState:
        connection.send_all(respond_page("400 Bad Request", "Invalid state"));
        continue;
      case CallbackVerdict::Kind::Denied:
        connection.send_all(respond_page("200 OK", "Access was not granted"));
        return fail("GitHub access was not granted");
      case CallbackVerdict::Kind::Code:
        connection.send_all(respond_page("200 OK", done_page));
        return verdict.code;
    }
  }
}

Result<void> github_login(const LoginFlow& flow) {
  // The mark is taken first. A cancel issued after this point reaches this flow, even before the
  // browser opens, while one issued earlier does not.
  const LoginCancel& cancel = login_cancel();
  const std::uint64_t started = cancel.mark();
  const auto cancelled = [&cancel, started] { return cancel.requested_since(started); };
  // Without a built-in application the user's own is needed; GitHub would only show an error page.
  if (flow.app.client_id.empty()) return fail("The Client ID of a GitHub OAuth app is needed to sign in");
  // Checked before the listener and the browser, so a missing store fails before the user is sent
  // anywhere.
  if (flow.check_store) {
    auto store = flow.check_store();
    if (!store) return store.failure();
  }

  auto listener = platform::LoopbackListener::open();
  if (!listener) return listener.failure();
  const std::string redirect = redirect_uri(listener->port());
  // State and verifier are drawn separately, so neither can be worked out from the other.
  auto state = random_token();
  if (!state) return state.failure();
  auto verifier = random_token();
  if (!verifier) return verifier.failure();
  const std::string url =
      authorization_url(flow.web_origin, flow.app.client_id, redirect, *state, code_challenge(*verifier));

  if (flow.open_url) {
    auto opened = flow.open_url(url);
    if (!opened) return opened.failure();
  }
  auto code = wait_for_callback(*listener, *state, flow.done_page, cancelled, flow.wait_limit);
  if (!code) return code.failure();

  auto token = exchange_code(flow, *code, redirect, *verifier);
  if (!token) return token.failure();
  // The user was told the sign-in stopped: a token that arrives afterwards must not sign them in.
  if (cancelled()) return fail("cancelled");
  auto stored = store_token(*token);
  if (!stored) return stored.failure();
  // Focus returns to the window only after the token is stored.
  if (flow.focus_window) flow.focus_window();
  return {};
}

}  // namespace ibis::github
