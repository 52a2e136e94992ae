#include "shell/web_view_memory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "testing/temp_dir.h"

namespace ibis::shell {
namespace {

TEST(RenderNode, FoundOnlyAsARenderDeviceInTheFolder) {
  testing::TempDir dri;
  EXPECT_FALSE(has_render_node((dri / "missing").string()));
  EXPECT_FALSE(has_render_node(dri.path().string()));  // empty
  testing::write_file(dri / "card0", "");                // a display device alone renders nothing
  testing::write_file(dri / "by-path", "");
  EXPECT_FALSE(has_render_node(dri.path().string()));
  testing::write_file(dri / "renderD128", "");
  EXPECT_TRUE(has_render_node(dri.path().string()));
}

TEST(Compositing, OffWithoutARenderNodeUnlessTheVariableSaysOtherwise) {
  struct Case {
    std::optional<std::string_view> variable;
    bool render_node;
    bool off;
  };
  for (const Case& c : {Case{std::nullopt, false, true}, Case{std::nullopt, true, false}, Case{"", false, true},
                        Case{"on", false, false}, Case{"off", true, true}, Case{"yes", true, false},
                        Case{"ON", false, true}}) {
    EXPECT_EQ(compositing_off(c.variable, c.render_node), c.off)
        << c.variable.value_or("(unset)") << ", render node " << c.render_node;
  }
}

}  // namespace
}  // namespace ibis::shell
