/*
 * Checks with a table of cases how inherited and launch variables are merged and ordered, and that
 * ChildEnv's array ends in null and holds a launch variable.
 */
#include "platform/linux/child_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ibis::platform {
namespace {

TEST(MergedEnvironment, LaunchVariablesReplaceInheritedOnesAndTheLaterWins) {
  // "ODD" has no '=': it is kept whole, and a set "ODD" replaces it.
  const char* inherited[] = {"PATH=/bin", "HOME=/home/ada", "LANG=C", "ODD", nullptr};
  struct Case {
    const char* name;
    EnvVars set;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing set", {}, {"PATH=/bin", "HOME=/home/ada", "LANG=C", "ODD"}},
      {"replaced at the end", {{"HOME", "/tmp/h"}}, {"PATH=/bin", "LANG=C", "ODD", "HOME=/tmp/h"}},
      {"new and empty", {{"GIT_DIR", ""}}, {"PATH=/bin", "HOME=/home/ada", "LANG=C", "ODD", "GIT_DIR="}},
      {"repeated name", {{"LANG", "de"}, {"X", "1"}, {"LANG", "fr"}},
       {"PATH=/bin", "HOME=/home/ada", "ODD", "X=1", "LANG=fr"}},
      {"entry without '='", {{"ODD", "v"}}, {"PATH=/bin", "HOME=/home/ada", "LANG=C", "ODD=v"}},
      {"a prefix is another name", {{"PAT", "x"}}, {"PATH=/bin", "HOME=/home/ada", "LANG=C", "ODD", "PAT=x"}},
  };
  for (const auto& c : cases) EXPECT_THAT(merged_environment(inherited, c.set), ::testing::ElementsAreArray(c.expected)) << c.name;
}

TEST(ChildEnv, EndsWithNullAndCarriesTheLaunchVariables) {
  const ChildEnv env(EnvVars{{"IBIS_CHILD_ENV_TEST", "yes"}});
  std::size_t n = 0;
  bool found = false;
  for (char* const* e = env.envp(); *e; ++e, ++n) found = found || std::string(*e) == "IBIS_CHILD_ENV_TEST=yes";
  EXPECT_TRUE(found);
  EXPECT_GT(n, 0u);
}

}  // namespace
}  // namespace ibis::platform
