#pragma once
// GitHub sign-in: the browser is sent to GitHub's authorization page, comes back to a one-shot
// listener on 127.0.0.1, and the code it brings is exchanged for a token, which goes to the store.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/listener.h"

namespace ibis::github {

// An OAuth application's identity.
struct OAuthApp {
  std::string client_id;
  std::string client_secret;
  bool complete() const { return !client_id.empty() && !client_secret.empty(); }
};

// The application built into the host (empty unless the build supplied one).
OAuthApp built_in_app();

// The built-in application when there is one, else the one the user typed.
OAuthApp choose_app(const OAuthApp& built_in, OAuthApp from_user);

// The process-wide request to abandon the sign-ins that are running. It counts the requests, so a
// cancel reaches every sign-in started before it and none started after: a new sign-in right after
// a cancel must neither revive the old one nor be cancelled by it.
class LoginCancel {
 public:
  std::uint64_t mark() const { return requests_.load(); }
  bool requested_since(std::uint64_t mark) const { return requests_.load() != mark; }
  void request() { requests_.fetch_add(1); }

 private:
  std::atomic<std::uint64_t> requests_{0};
};

LoginCancel& login_cancel();

inline constexpr std::chrono::milliseconds kBrowserWait = std::chrono::seconds(300);

// Answers requests on `listener` until one brings the expected state: its code, or "GitHub access
// was not granted" when it brings none. Also fails ("cancelled") once `cancelled` says so, or after
// `limit`.
Result<std::string> wait_for_callback(const platform::LoopbackListener& listener, std::string_view state,
                                      std::string_view done_page, const std::function<bool()>& cancelled,
                                      std::chrono::milliseconds limit = kBrowserWait);

struct LoginFlow {
  std::string web_origin;  // "https://github.com": authorization page and token exchange
  OAuthApp app;
  std::string done_page;   // shown in the browser tab after success
  std::function<Result<void>(const std::string&)> open_url;
  std::function<void()> focus_window;
  // Asked before the browser opens: a token with nowhere to go is not worth the user's trip there.
  std::function<Result<void>()> check_store;
  std::chrono::milliseconds wait_limit = kBrowserWait;
};

// The whole flow; on success the token is in the secret store. A cancel that comes while the code
// is being exchanged still wins: the token is then not stored.
Result<void> github_login(const LoginFlow& flow);

}  // namespace ibis::github
