#include "shell_image.h"

#include <gtest/gtest.h>

#include "platform/module.h"

namespace ibis {
namespace {

TEST(ShellModule, TheCarriedModuleLoadsFromMemoryWithBothEntries) {
  const auto image = shell_module_image();
  ASSERT_GT(image.size(), 4u);
  auto module = platform::load_module_image("ibis-git-shell.so", image);
  ASSERT_TRUE(module) << module.error();
  for (const char* entry : {"ibis_shell_run_window", "ibis_shell_run_server"}) {
    auto symbol = platform::module_symbol(*module, entry);
    EXPECT_TRUE(symbol) << entry << ": " << symbol.error();
  }
}

}  // namespace
}  // namespace ibis
