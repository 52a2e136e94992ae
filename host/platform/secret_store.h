#pragma once
// The system's secret store (the Secret Service on Linux), keyed by a service and a user name.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ibis::platform {

// Nothing when there is no such secret, the store cannot be reached or the secret is not text.
std::optional<std::string> read_secret(const std::string& service, const std::string& user);

// Failures when there is no store to ask (no session bus, no Secret Service) and when it does not
// answer in time (a locked keyring waiting for its password).
inline constexpr std::string_view kNoSecretStore =
    "The system keyring is not available. Start a keyring such as GNOME Keyring or KWallet, then try again";
inline constexpr std::string_view kSecretStoreSlow =
    "The system keyring did not answer in time. Unlock it, then try again";

// Whether the store can be reached at all, so a caller can say so before asking the user for
// anything it would then have nowhere to keep; fails with one of the two texts above.
Result<void> check_secret_store();

// Creates or replaces the secret; the failure is the store's own text, or one of the two above.
Result<void> store_secret(const std::string& service, const std::string& user, const std::string& label,
                          const std::string& secret);

// Removing a secret that is not there succeeds; failures as for store_secret.
Result<void> delete_secret(const std::string& service, const std::string& user);

}  // namespace ibis::platform
