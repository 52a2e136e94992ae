/*
 * Thin wrappers over the platform secret store, always passing the same fixed service and user, so
 * reading, storing and deleting all address one entry; the label goes only with storing.
 */
#include "github/token_store.h"

#include "platform/secret_store.h"

namespace ibis::github {

namespace {
constexpr const char* kService = "ibis-git";
constexpr const char* kUser = "github";
constexpr const char* kLabel = "github.ibis-git";
}  // namespace

std::optional<std::string> read_token() { return platform::read_secret(kService, kUser); }

Result<void> store_token(const std::string& token) {
  return platform::store_secret(kService, kUser, kLabel, token);
}

Result<void> check_token_store() { return platform::check_secret_store(); }

Result<void> delete_token() { return platform::delete_secret(kService, kUser); }

}  // namespace ibis::github
