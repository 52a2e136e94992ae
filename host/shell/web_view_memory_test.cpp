#include "shell/web_view_memory.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ibis::shell
