/*
 * Shared expectations for the streaming git tests: the options every command starts with, the
 * credential options of network commands, and both sign-in states.
 */
#pragma once
// Test support for the streaming git commands: the arguments the runner adds, and signed-in and
// signed-out authentication.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "bridge/services.h"

namespace ibis::git::test {

inline const std::vector<std::string> kFixedArgs = {"-c", "core.quotepath=false", "-c", "color.ui=false"};
inline const std::string kCredentialKey = "credential.https://github.com.helper=";
// The empty helper clears earlier helpers for the host; the next one answers a get with the token
// read from ZEVODAV_TOKEN when it runs.
inline const std::vector<std::string> kCredentialArgs = {
    "-c", kCredentialKey, "-c",
    kCredentialKey +
        "!f() { test \"$1\" = get && echo username=x-access-token && echo password=$ZEVODAV_TOKEN; }; f"};

// Concatenates the parts in order.
inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline NetworkAuth signed_in(std::string token) {
  return {"https://github.com", [token] { return std::optional<std::string>(token); }};
}
inline NetworkAuth signed_out() {
  return {"https://github.com", [] { return std::optional<std::string>(); }};
}

}  // namespace ibis::git::test
