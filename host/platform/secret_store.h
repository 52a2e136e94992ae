#pragma once
// The system's secret store (the Secret Service on Linux), keyed by a service and a user name.
#include <optional>
#include <string>

#include "base/result.h"

namespace ibis::platform {

// Nothing when there is no such secret, the store cannot be reached or the secret is not text.
std::optional<std::string> read_secret(const std::string& service, const std::string& user);

// Creates or replaces the secret; the failure is the store's own text.
Result<void> store_secret(const std::string& service, const std::string& user, const std::string& label,
                          const std::string& secret);

// Removing a secret that is not there succeeds.
Result<void> delete_secret(const std::string& service, const std::string& user);

}  // namespace ibis::platform
