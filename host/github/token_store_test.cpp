#include "github/token_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/environment.h"
#include "runner/runner.h"
#include "platform/process.h"
#include "platform/secret_store.h"

namespace ibis::github {
namespace {

// These run against the real Secret Service of the test session (scripts/with-keyring).
TEST(TokenStore, StoreReadOverwriteDelete) {
  if (platform::environment_variable("IBIS_NO_SECRET_SERVICE")) GTEST_SKIP() << "runs with a Secret Service only";
  ASSERT_TRUE(delete_token().ok());
  EXPECT_FALSE(read_token().has_value());
  EXPECT_TRUE(check_token_store().ok());

  ASSERT_TRUE(store_token("gho_first").ok());
  EXPECT_EQ(read_token(), std::optional<std::string>("gho_first"));
  ASSERT_TRUE(store_token("gho_second \xD0\x96").ok());
  EXPECT_EQ(read_token(), std::optional<std::string>("gho_second \xD0\x96"));

  EXPECT_TRUE(delete_token().ok());
  EXPECT_FALSE(read_token().has_value());
  EXPECT_TRUE(delete_token().ok());  // nothing there: still success
}

TEST(TokenStore, SecretNotTextReadsAsNothing) {
  if (platform::environment_variable("IBIS_NO_SECRET_SERVICE")) GTEST_SKIP() << "runs with a Secret Service only";
  ASSERT_TRUE(platform::store_secret("ibis-git", "github", "written elsewhere", "\xFF\xFE\x00").ok());
  EXPECT_FALSE(read_token().has_value());
  EXPECT_TRUE(delete_token().ok());
}

// Without any Secret Service: reading yields nothing, storing fails with the store's text.
TEST(TokenStoreWithoutService, ReadsNothingAndStoreFailsClearly) {
  if (!platform::environment_variable("IBIS_NO_SECRET_SERVICE")) {
    // Run this very test again in a child whose session bus does not exist.
    runner::Command c;
    c.program = platform::executable_path()->string();
    c.args = {"--gtest_filter=TokenStoreWithoutService.*"};
    c.env = {{"IBIS_NO_SECRET_SERVICE", "1"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
    auto r = runner::run_captured(c);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 0u) << r->out;
    EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
    return;
  }
  EXPECT_FALSE(read_token().has_value());
  auto reachable = check_token_store();
  ASSERT_FALSE(reachable.ok());
  EXPECT_EQ(reachable.error(), platform::kNoSecretStore);
  auto stored = store_token("gho_x");
  ASSERT_FALSE(stored.ok());
  EXPECT_FALSE(stored.error().empty());
}

}  // namespace
}  // namespace ibis::github
