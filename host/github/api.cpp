/*
 * Talks to the GitHub REST API to fetch the signed-in user and their repositories and to add an
 * SSH key, and writes the answers as JSON. api_get joins a base URL and path, sends them with
 * bearer-token headers through http_send, and parses the body. A transport failure, a status of
 * 400 or more, or a body that is not JSON each becomes a failure text from http_error_text. The
 * readers fill in what they can from missing or wrongly typed members, and user_json and
 * repos_json write the parsed values back out.
 */
#include "github/api.h"

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "github/http.h"

namespace ibis::github {

namespace {

constexpr const char* kNotSignedIn = "Not signed in to GitHub";

// A non-object, a missing member or a member of another type gives an empty string instead of
// throwing.
std::string string_member(const nlohmann::json& json, const char* name) {
  if (!json.is_object()) return {};
  const auto found = json.find(name);
  if (found == json.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

std::vector<std::string> rest_headers(std::string_view token) {
  // GitHub's REST API expects a User-Agent header, and the Accept line asks for its JSON media
  // type.
  return {"Accept: application/vnd.github+json", "Authorization: Bearer " + std::string(token),
          "User-Agent: Ibis Git"};
}

}  // namespace

GithubUser user_from_json(const nlohmann::json& json) {
  GithubUser user;
  user.login = string_member(json, "login");
  if (json.is_object()) {
    const auto name = json.find("name");
    // Only a string sets name, so a null or missing name leaves it unset and user_json writes it
    // as null.
    if (name != json.end() && name->is_string()) user.name = name->get<std::string>();
  }
  user.avatar_url = string_member(json, "avatar_url");
  return user;
}

GithubRepo repo_from_json(const nlohmann::json& json) {
  GithubRepo repo;
  repo.full_name = string_member(json, "full_name");
  repo.clone_url = string_member(json, "clone_url");
  repo.ssh_url = string_member(json, "ssh_url");
  if (json.is_object()) {
    const auto found = json.find("private");
    // Only a JSON true marks the repository private; a missing or non-boolean member reads as
    // false.
    repo.is_private = found != json.end() && found->is_boolean() && found->get<bool>();
  }
  return repo;
}

std::string user_json(const GithubUser& user) {
  JsonWriter w;
  w.begin_object()
      .key("login").string(user.login)
      .key("name").string_or_null(user.name)
      .key("avatar_url").string(user.avatar_url)
      .end_object();
  return w.take();
}

std::string repos_json(const std::vector<GithubRepo>& repos) {
  // Sized at 160 bytes per repository plus 2 for the brackets, e.g. 10 repositories gives 1602.
  JsonWriter w(repos.size() * 160 + 2);
  w.begin_array();
  for (const auto& repo : repos) {
    w.begin_object()
        .key("full_name").string(repo.full_name)
        .key("clone_url").string(repo.clone_url)
        .key("ssh_url").string(repo.ssh_url)
        .key("private").boolean(repo.is_private)
        .end_object();
  }
  w.end_array();
  return w.take();
}

Result<nlohmann::json> api_get(std::string_view api_base, std::string_view path, std::string_view token) {
  HttpRequest request;
  request.url = std::string(api_base) + std::string(path);
  request.headers = rest_headers(token);
  auto response = http_send(request);
  // No response at all is reported with status 0 and the transport's error text.
  if (!response) return fail(http_error_text({0, response.error()}));
  // Error statuses pass GitHub's body on to the message.
  if (response->status >= 400) return fail(http_error_text({response->status, std::move(response->body)}));
  try {
    return nlohmann::json::parse(response->body);
  } catch (const nlohmann::json::exception& e) {
    // A body that is not JSON is reported with status 0 and the parser's message.
    return fail(http_error_text({0, e.what()}));
  }
}

Result<std::optional<GithubUser>> github_user(std::string_view api_base, const std::optional<std::string>& token) {
  // Being signed out is no error here: the answer is an empty optional, whereas github_repos and
  // github_add_ssh_key fail without a token.
  if (!token) return std::optional<GithubUser>();
  auto body = api_get(api_base, "/user", *token);
  if (!body) return body.failure();
  return std::optional<GithubUser>(user_from_json(*body));
}

Result<std::vector<GithubRepo>> github_repos(std::string_view api_base, const std::optional<std::string>& token) {
  if (!token) return fail(kNotSignedIn);
  // A single page is fetched, so at most 100 repositories, most recently pushed first.
  auto body = api_get(api_base, "/user/repos?per_page=100&sort=pushed", *token);
  if (!body) return body.failure();
  std::vector<GithubRepo> repos;
  // A body that is not an array gives an empty list rather than a failure.
  if (body->is_array()) {
    repos.reserve(body->size());
    for (const auto& element : *body) repos.push_back(repo_from_json(element));
  }
  return repos;
}

Result<void> github_add_ssh_key(std::string_view api_base, const std::optional<std::string>& token,
                                std::string_view title, std::string_view key) {
  if (!token) return fail(kNotSignedIn);
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(api_base) + "/user/keys";
  request.headers = rest_headers(*token);
  // The body is JSON, so its type is declared next to the usual headers.
  request.headers.emplace_back("Content-Type: application/json");
  JsonWriter w;
  w.begin_object().key("title").string(title).key("key").string(key).end_object();
  request.body = w.take();
  auto response = http_send(request);
  if (!response) return fail(http_error_text({0, response.error()}));
  if (response->status >= 400) return fail(http_error_text({response->status, std::move(response->body)}));
  // Any status below 400 counts as success, and the response body is not read.
  return {};
}

}  // namespace ibis::github
