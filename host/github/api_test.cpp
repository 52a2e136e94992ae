/*
 * Tests the GitHub REST functions against a FakeHttpServer on the loopback that records every
 * request it gets. Each test sets the fixture's handler_ to the replies it needs, calls the
 * functions, and then checks both the results and server_.requests(). The tests cover what happens
 * without a token, the headers sent, JSON with missing or mistyped members, the single page of
 * repositories, how failures become text, following redirects and uploading a key. The last test
 * runs the same calls through the registered commands, which take the token from the real secret
 * store.
 */
#include "github/api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/worker_pool.h"
#include "github/commands.h"
#include "github/fake_server.h"
#include "github/token_store.h"
#include "platform/environment.h"

namespace ibis::github {
namespace {

using testing::FakeHttpServer;
using testing::Reply;
using testing::SeenRequest;

// The tests below expect this token to come back to the server as "Bearer gho_abc".
const std::optional<std::string> kToken = "gho_abc";

// 101 repositories, most recently pushed first; the fake honours per_page like GitHub does.
Reply repos_page(const SeenRequest& r) {
  // With no per_page in the query the fake sends 30 rows, so a client that left it out would fail
  // the 100-row check.
  std::size_t per_page = 30;
  const std::size_t at = r.target.find("per_page=");
  // The + 9 skips "per_page=" and strtoul stops at the '&'; "per_page=100&sort=pushed" gives 100.
  if (at != std::string::npos) per_page = std::strtoul(r.target.c_str() + at + 9, nullptr, 10);
  nlohmann::json page = nlohmann::json::array();
  // With per_page 100 the loop stops at 100, so the 101st repository is never sent.
  for (std::size_t i = 0; i < 101 && i < per_page; ++i) {
    const std::string name = "ada/r" + std::to_string(i);
    nlohmann::json repo = {{"full_name", name},
                           {"clone_url", "https://github.com/" + name + ".git"},
                           {"ssh_url", "git@github.com:" + name + ".git"},
                           {"private", i % 2 == 0}};
    // Row 1 has no ssh_url and row 2 has "private" as a string, so both must fall back to the
    // defaults "" and false.
    if (i == 1) repo.erase("ssh_url");
    if (i == 2) repo["private"] = "true";  // not the JSON value true
    page.push_back(repo);
  }
  // Row 3 becomes a bare number, and repo_from_json must still give an all-default record for it.
  page[3] = 42;  // not an object
  // The Link header offers a next page; the single recorded request shows that github_repos does
  // not follow it.
  return {200, page.dump(), {"Link: <https://api.github.com/user/repos?page=2>; rel=\"next\""}};
}

class Api : public ::testing::Test {
 protected:
  // Any request a test does not expect gets a 404 with an empty body.
  std::function<Reply(const SeenRequest&)> handler_ = [](const SeenRequest&) { return Reply{404, ""}; };
  // The server calls whatever handler_ holds at that moment, so reassigning it mid-test changes
  // later replies. server_ is declared after handler_, so it is built after it and destroyed, with
  // its thread joined, before it.
  FakeHttpServer server_{[this](const SeenRequest& r) { return handler_(r); }};
  std::string base() const { return server_.origin(); }
};

// Without a token, github_user succeeds with nothing, while the two calls that need an account
// fail with the sign-in text; none of the three reaches the server.
TEST_F(Api, WithoutTokenNothingIsAsked) {
  auto user = github_user(base(), std::nullopt);
  ASSERT_TRUE(user);
  EXPECT_FALSE(user->has_value());
  auto repos = github_repos(base(), std::nullopt);
  ASSERT_FALSE(repos);
  EXPECT_EQ(repos.error(), "Not signed in to GitHub");
  auto key = github_add_ssh_key(base(), std::nullopt, "t", "k");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "Not signed in to GitHub");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Api, UserRecordWithTheRestHeaders) {
  handler_ = [](const SeenRequest&) {
    return Reply{200, R"({"login":"ada","name":null,"avatar_url":"https://avatars.example/u/1","id":1})"};
  };
  auto user = github_user(base(), kToken);
  ASSERT_TRUE(user) << user.error();
  ASSERT_TRUE(user->has_value());
  // The extra "id" member is dropped and a JSON null name stays null.
  EXPECT_EQ(user_json(**user), R"({"login":"ada","name":null,"avatar_url":"https://avatars.example/u/1"})");

  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/user");
  std::vector<std::string> names;
  // Only these three headers are compared, in the order sent, because the client also sends others
  // such as Host.
  for (const auto& [name, value] : seen[0].headers) {
    if (name == "Accept" || name == "Authorization" || name == "User-Agent") names.push_back(name + ": " + value);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Accept: application/vnd.github+json", "Authorization: Bearer gho_abc",
                                             "User-Agent: Ibis Git"}));
}

TEST_F(Api, RecordsFromOddJson) {
  // A JSON array gives an all-default user, a numeric login becomes "", a non-ASCII name is kept
  // and a null avatar becomes "".
  EXPECT_EQ(user_json(user_from_json(nlohmann::json::array())), R"({"login":"","name":null,"avatar_url":""})");
  EXPECT_EQ(user_json(user_from_json(nlohmann::json{{"login", 5}, {"name", "Ада"}, {"avatar_url", nullptr}})),
            R"({"login":"","name":"Ада","avatar_url":""})");
  EXPECT_EQ(repos_json({repo_from_json("x")}), R"([{"full_name":"","clone_url":"","ssh_url":"","private":false}])");
}

TEST_F(Api, RepositoriesAreTheFirstPageOnly) {
  handler_ = repos_page;
  auto repos = github_repos(base(), kToken);
  ASSERT_TRUE(repos) << repos.error();
  // 100 and not 101, because the fake honours per_page=100.
  ASSERT_EQ(repos->size(), 100u);
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/user/repos?per_page=100&sort=pushed");

  const auto json = nlohmann::json::parse(repos_json(*repos));
  EXPECT_EQ(repos_json({(*repos)[0]}),
            R"([{"full_name":"ada/r0","clone_url":"https://github.com/ada/r0.git","ssh_url":"git@github.com:ada/r0.git","private":true}])");
  EXPECT_EQ(json[1]["ssh_url"], "");
  EXPECT_EQ(json[1]["full_name"], "ada/r1");
  EXPECT_EQ(json[2]["private"], false);
  // This record came from the bare number 42.
  EXPECT_EQ(repos_json({(*repos)[3]}), R"([{"full_name":"","clone_url":"","ssh_url":"","private":false}])");
  EXPECT_EQ(json[99]["full_name"], "ada/r99");

  // A 200 answer holding an object instead of an array gives an empty list, not a failure.
  handler_ = [](const SeenRequest&) { return Reply{200, R"({"message":"an object"})"}; };
  auto not_array = github_repos(base(), kToken);
  ASSERT_TRUE(not_array);
  EXPECT_TRUE(not_array->empty());
}

// A JSON body's "message" becomes the text; an HTML or empty body gives "request rejected".
TEST_F(Api, FailuresBecomeTheUsersText) {
  struct Case {
    Reply reply;
    std::string text;
  } cases[] = {
      {{401, R"({"message":"Bad credentials","documentation_url":"https://docs.github.com/rest"})"},
       "GitHub 401: Bad credentials"},
      {{502, "<html><body><h1>502 Bad Gateway</h1></body></html>"}, "GitHub 502: request rejected"},
      {{500, ""}, "GitHub 500: request rejected"},
  };
  for (const auto& c : cases) {
    // The handler refers to the current case, and github_user returns before the next iteration
    // replaces it.
    handler_ = [&c](const SeenRequest&) { return c.reply; };
    auto user = github_user(base(), kToken);
    ASSERT_FALSE(user) << c.text;
    EXPECT_EQ(user.error(), c.text);
  }

  // A 200 answer that is not JSON is reported with the "Cannot reach GitHub: " prefix and the
  // parser's own message.
  handler_ = [](const SeenRequest&) { return Reply{200, "<html>maintenance</html>"}; };
  auto not_json = github_repos(base(), kToken);
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().rfind("Cannot reach GitHub: ", 0), 0u) << not_json.error();
  EXPECT_NE(not_json.error().find("parse error"), std::string::npos) << not_json.error();

  // Connecting to port 1 is refused, and the text must still carry a description after the prefix.
  auto closed = github_user("http://127.0.0.1:1", kToken);  // nothing listens there
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().rfind("Cannot reach GitHub: ", 0), 0u) << closed.error();
  EXPECT_GT(closed.error().size(), std::string("Cannot reach GitHub: ").size());
}

TEST_F(Api, RedirectsAreFollowedUpToFive) {
  handler_ = [](const SeenRequest& r) {
    if (r.target == "/user") return Reply{301, "", {"Location: /hop1"}};
    if (r.target == "/hop1") return Reply{302, "", {"Location: /final"}};
    if (r.target == "/final") return Reply{200, R"({"login":"moved"})"};
    // The 6 skips "/loop/", and each hop redirects to N + 1, so the chain never ends.
    const int hop = std::atoi(r.target.c_str() + 6);  // "/loop/N"
    return Reply{302, "", {"Location: /loop/" + std::to_string(hop + 1)}};
  };
  auto user = github_user(base(), kToken);
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ((*user)->login, "moved");

  const std::size_t before = server_.requests().size();
  auto looping = api_get(base(), "/loop/0", *kToken);
  ASSERT_FALSE(looping);
  EXPECT_EQ(looping.error().rfind("Cannot reach GitHub: ", 0), 0u) << looping.error();
  // The original request plus the five redirects that http_send allows.
  EXPECT_EQ(server_.requests().size() - before, 6u);  // the request and five redirects
}

TEST_F(Api, AddingAnSshKey) {
  handler_ = [](const SeenRequest& r) {
    // A key starting with AAAAdup gets the 422 answer used for a key already in use; any other key
    // gets 201.
    if (r.body.find("\"key\":\"ssh-ed25519 AAAAdup") != std::string::npos) {
      return Reply{422, R"({"message":"Validation Failed","errors":[{"message":"key is already in use"}]})"};
    }
    // The 201 body is not JSON, so success here shows that the body is not parsed.
    return Reply{201, "not read"};
  };
  auto added = github_add_ssh_key(base(), kToken, "Ibis Git id_ed25519", "ssh-ed25519 AAAAnew \"ada\"");
  ASSERT_TRUE(added) << added.error();
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/user/keys");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer gho_abc");
  EXPECT_EQ(seen[0].header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // The quotes in the key arrive escaped in the JSON body.
  EXPECT_EQ(seen[0].body, R"({"title":"Ibis Git id_ed25519","key":"ssh-ed25519 AAAAnew \"ada\""})");

  auto duplicate = github_add_ssh_key(base(), kToken, "Ibis Git id_rsa", "ssh-ed25519 AAAAdup");
  ASSERT_FALSE(duplicate);
  // Only the top-level message is used; the nested errors array is ignored.
  EXPECT_EQ(duplicate.error(), "GitHub 422: Validation Failed");
}

// The commands read the token from the real secret store.
TEST_F(Api, CommandsWithAndWithoutToken) {
  if (platform::environment_variable("IBIS_NO_SECRET_SERVICE")) GTEST_SKIP() << "runs with a Secret Service only";
  Services services;
  services.github.api_base = base();
  bridge::CommandTable table;
  // An empty OAuthApp stands for having no built-in application.
  add_commands(table, services, {});
  bridge::WorkerPool pool;
  bridge::Bridge b(table, pool);
  const auto call = [&](const char* name, nlohmann::json args = nlohmann::json::object()) {
    return b.call_here(name, args, {});
  };
  handler_ = [](const SeenRequest& r) {
    if (r.target == "/user") return Reply{200, R"({"login":"ada","avatar_url":"a"})"};
    if (r.target == "/user/keys") return Reply{201, "{}"};
    return repos_page(r);
  };

  // Starting without a stored token shows the signed-out answers first.
  ASSERT_TRUE(delete_token().ok());
  EXPECT_EQ(*call("github_user"), "null");
  EXPECT_EQ(call("github_repos").error(), "Not signed in to GitHub");
  EXPECT_EQ(call("github_add_ssh_key", {{"title", "t"}, {"key", "k"}}).error(), "Not signed in to GitHub");
  EXPECT_TRUE(server_.requests().empty());

  ASSERT_TRUE(store_token("gho_stored").ok());
  EXPECT_EQ(*call("github_user"), R"({"login":"ada","name":null,"avatar_url":"a"})");
  // The token from the store is sent, not kToken.
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer gho_stored");
  auto repos = call("github_repos");
  ASSERT_TRUE(repos) << repos.error();
  EXPECT_EQ(nlohmann::json::parse(*repos).size(), 100u);
  EXPECT_EQ(*call("github_add_ssh_key", {{"title", "t"}, {"key", "k"}}), "null");

  EXPECT_EQ(*call("github_logout"), "null");
  EXPECT_FALSE(read_token().has_value());
  // Logging out again, when no token is left, still succeeds.
  EXPECT_EQ(*call("github_logout"), "null");
  EXPECT_EQ(*call("github_user"), "null");
}

}  // namespace
}  // namespace ibis::github
