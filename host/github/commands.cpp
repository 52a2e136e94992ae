/*
 * Registers the GitHub and SSH commands in the bridge's table. Each handler takes its arguments,
 * calls the sign-in, API, token store or SSH key functions, and returns either JSON text or the
 * failure. Every command that needs the token reads it from the store when it runs, so a sign-in
 * or logout applies to the next call. The handlers keep references to services, so services must
 * outlive the table.
 */
#include "github/commands.h"

#include "base/text.h"
#include "github/api.h"
#include "github/ssh_keys.h"
#include "github/token_store.h"

namespace ibis::github {

namespace {

using bridge::ArgType;
using bridge::Args;
using bridge::Runs;
using bridge::null_or_failure;

}  // namespace

void add_commands(bridge::CommandTable& table, Services& services, const OAuthApp& built_in) {
  // Closing the application abandons a sign-in that waits for the browser.
  table.on_close([] { login_cancel().request(); });
  // Answers with the JSON literal true or false, depending on whether the built-in application is
  // complete.
  table.add({"github_built_in", Runs::Direct, {}, [built_in](const Args&) -> Result<std::string> {
               return std::string(built_in.complete() ? "true" : "false");
             }});
  // The flow gets both the built-in application and the one from the arguments, and choose_app
  // decides which to sign in with.
  table.add({"github_login", Runs::Task,
             {{"clientId", ArgType::Text}, {"clientSecret", ArgType::Text}, {"donePage", ArgType::Text}},
             [&services, built_in](const Args& a) -> Result<std::string> {
               LoginFlow flow;
               flow.web_origin = services.github.web_origin;
               flow.app = choose_app(built_in, {a.text("clientId"), a.text("clientSecret")});
               flow.done_page = a.text("donePage");
               // Opening the browser and focusing the window go through services, which are
               // captured by reference for as long as the task runs.
               flow.open_url = [&services](const std::string& url) { return services.open_url(url); };
               flow.focus_window = [&services] { services.focus_window(); };
               flow.check_store = check_token_store;
               // Success becomes JSON null.
               return null_or_failure(github_login(flow));
             }});
  table.add({"github_login_cancel", Runs::Direct, {}, [](const Args&) -> Result<std::string> {
               login_cancel().request();
               return bridge::json_null();
             }});

  table.add({"github_user", Runs::Task, {}, [&services](const Args&) -> Result<std::string> {
               // With no stored token github_user gives nothing, and the command answers "null"
               // without any request.
               auto user = github_user(services.github.api_base, read_token());
               if (!user) return user.failure();
               if (!*user) return bridge::json_null();
               return user_json(**user);
             }});
  table.add({"github_repos", Runs::Task, {}, [&services](const Args&) -> Result<std::string> {
               auto repos = github_repos(services.github.api_base, read_token());
               if (!repos) return repos.failure();
               return repos_json(*repos);
             }});
  table.add({"github_add_ssh_key", Runs::Task, {{"title", ArgType::Text}, {"key", ArgType::Text}},
             [&services](const Args& a) -> Result<std::string> {
               // The token is read here, so a missing token fails inside github_add_ssh_key with
               // the sign-in text.
               return null_or_failure(github_add_ssh_key(services.github.api_base, read_token(), a.text("title"),
                                                 a.text("key")));
             }});
  table.add({"github_logout", Runs::Task, {}, [](const Args&) -> Result<std::string> {
               // Deleting a token that is already gone still succeeds.
               return null_or_failure(delete_token());
             }});

  table.add({"ssh_keys", Runs::Task, {}, [](const Args&) -> Result<std::string> {
               auto keys = ssh_keys();
               if (!keys) return keys.failure();
               return ssh_keys_json(*keys);
             }});
  table.add({"ssh_generate", Runs::Task, {{"name", ArgType::Text}, {"comment", ArgType::Text}},
             [](const Args& a) -> Result<std::string> {
               return null_or_failure(ssh_generate(a.text("name"), a.text("comment")));
             }});
  table.add({"ssh_test", Runs::Task, {}, [&services](const Args&) -> Result<std::string> {
               // The host to test comes from services.github.ssh_host, and the greeting comes back
               // as text.
               auto greeting = ssh_test(services.github.ssh_host);
               return bridge::text_or_failure(greeting);
             }});
}

// The production entry, which uses the built-in application from built_in_app.
void register_commands(bridge::CommandTable& table, Services& services) {
  add_commands(table, services, built_in_app());
}

}  // namespace ibis::github
