#pragma once
// The GitHub access token in the system's secret store: service "ibis-git", user "github". Nothing
// is cached; every caller reads the store afresh.
#include <optional>
#include <string>

#include "base/result.h"

namespace ibis::github {

std::optional<std::string> read_token();  // nothing on any failure of the store
Result<void> store_token(const std::string& token);
Result<void> check_token_store();  // fails when the store cannot be reached
Result<void> delete_token();  // a missing token counts as success

}  // namespace ibis::github
