#pragma once
// The GitHub REST calls: who is signed in, the repositories to clone, uploading an SSH public key.
// The token is read by the caller (the command), so these functions need no secret store.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::github {

struct GithubUser {
  std::string login;
  std::optional<std::string> name;
  std::string avatar_url;
};

struct GithubRepo {
  std::string full_name;
  std::string clone_url;
  std::string ssh_url;
  bool is_private = false;
};

// Members missing or of another type take their defaults.
GithubUser user_from_json(const nlohmann::json& json);
GithubRepo repo_from_json(const nlohmann::json& json);

std::string user_json(const GithubUser& user);
std::string repos_json(const std::vector<GithubRepo>& repos);

// GET `api_base` + `path` with the REST headers; the body parsed as JSON. The failure is already
// the user's text (http_error_text).
Result<nlohmann::json> api_get(std::string_view api_base, std::string_view path, std::string_view token);

// Nothing when no token is stored.
Result<std::optional<GithubUser>> github_user(std::string_view api_base, const std::optional<std::string>& token);
// The first page only: the 100 most recently pushed.
Result<std::vector<GithubRepo>> github_repos(std::string_view api_base, const std::optional<std::string>& token);
Result<void> github_add_ssh_key(std::string_view api_base, const std::optional<std::string>& token,
                                std::string_view title, std::string_view key);

}  // namespace ibis::github
