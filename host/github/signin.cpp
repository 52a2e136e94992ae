#include "github/signin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "github/http.h"
#include "github/oauth.h"
#include "github/token_store.h"

namespace ibis::github {

namespace {

// The one flag shared by every sign-in: github_login clears it, github_login_cancel sets it.
std::atomic<bool> cancel_flag{false};

constexpr std::chrono::milliseconds kPoll{100};
constexpr std::size_t kRequestLimit = 4096;

Failure system_failure() { return fail(std::generic_category().message(errno)); }

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser went away; nothing to do about it
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One read of at most 4096 bytes; an error or time-out reads nothing.
std::string read_once(int fd) {
  std::string buf(kRequestLimit, '\0');
  ssize_t n;
  do {
    n = ::recv(fd, buf.data(), buf.size(), 0);
  } while (n < 0 && errno == EINTR);
  buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return buf;
}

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
  if (built_in.complete()) return built_in;
  return from_user;
}

std::atomic<bool>& login_cancel_requested() { return cancel_flag; }

Result<Listener> Listener::open() {
  Listener listener;
  listener.fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.fd_.valid()) return system_failure();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  const int fd = listener.fd_.get();
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return system_failure();
  if (::listen(fd, 16) != 0) return system_failure();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return system_failure();
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return system_failure();
  listener.port_ = ntohs(address.sin_port);
  return listener;
}

Result<std::string> wait_for_callback(const Listener& listener, std::string_view state,
                                      std::string_view done_page, const std::atomic<bool>& cancel,
                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return fail("Timed out waiting for the browser");
    if (cancel.load()) return fail("cancelled");
    platform::Fd connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
      std::this_thread::sleep_for(kPoll);
      continue;
    }
    const int fd = connection.get();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return system_failure();
    timeval read_limit{};
    read_limit.tv_sec = 2;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit) != 0) return system_failure();

    const CallbackVerdict verdict = judge_callback(read_once(fd), state);
    switch (verdict.kind) {
      case CallbackVerdict::Kind::NotFound:
        write_all(fd, respond_page("404 Not Found", "Not found"));
        continue;
      case CallbackVerdict::Kind::BadState:
        write_all(fd, respond_page("400 Bad Request", "Invalid state"));
        continue;
      case CallbackVerdict::Kind::Denied:
        write_all(fd, respond_page("200 OK", "Access was not granted"));
        return fail("GitHub access was not granted");
      case CallbackVerdict::Kind::Code:
        write_all(fd, respond_page("200 OK", done_page));
        return verdict.code;
    }
  }
}

Result<void> github_login(const LoginFlow& flow) {
  std::atomic<bool>& cancel = flow.cancel ? *flow.cancel : login_cancel_requested();
  cancel.store(false);
  // Without a built-in application the user's own is needed; GitHub would only show an error page.
  if (flow.app.client_id.empty()) return fail("The Client ID of a GitHub OAuth app is needed to sign in");

  auto listener = Listener::open();
  if (!listener) return listener.failure();
  const std::string redirect = redirect_uri(listener->port());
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
  auto code = wait_for_callback(*listener, *state, flow.done_page, cancel, flow.wait_limit);
  if (!code) return code.failure();

  auto token = exchange_code(flow, *code, redirect, *verifier);
  if (!token) return token.failure();
  auto stored = store_token(*token);
  if (!stored) return stored.failure();
  if (flow.focus_window) flow.focus_window();
  return {};
}

}  // namespace ibis::github
