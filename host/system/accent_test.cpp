#include "system/accent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/command_table.h"
#include "system/commands.h"
#include "testing/temp_dir.h"

namespace ibis::system {
namespace {

TEST(AccentHex, ConvertsChannelsFromZeroToOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double r, g, b;
    std::optional<std::string> hex;
  } cases[] = {
      {0, 0, 0, "#000000"},
      {1, 1, 1, "#ffffff"},
      {1, 0.5, 0, "#ff8000"},      // 127.5 rounds up
      {0.2, 0.1, 0.49, "#331a7d"},  // 51, 25.5 -> 26, 124.95 -> 125
      {0.001, 0.998, 0.0, "#00fe00"},
      {-0.01, 0.5, 0.5, std::nullopt},
      {0.5, 1.0001, 0.5, std::nullopt},
      {-1, -1, -1, std::nullopt},  // how portals say "no accent"
      {0.5, 0.5, nan, std::nullopt},
      {std::numeric_limits<double>::infinity(), 0, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(accent_hex(c.r, c.g, c.b), c.hex) << c.r << " " << c.g << " " << c.b;
}

// Without a session bus the command answers null at once; it never starts a bus to ask.
TEST(SystemAccentCommand, AnswersNullWithoutABus) {
  testing::TempDir runtime;
  testing::ScopedEnv no_address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string().c_str());
  Services services;
  bridge::CommandTable table;
  register_commands(table, services);
  const auto* command = table.find("system_accent");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->runs, bridge::Runs::Task);
  const auto result = command->handler(bridge::Args{});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "null");
}

}  // namespace
}  // namespace ibis::system
