// Every host test binary starts here: git is made hermetic (no system or user configuration, a
// throw-away HOME) before any test runs.
#include <gtest/gtest.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>

#include "testing/temp_dir.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);  // as the host does
#endif
  ibis::testing::TempDir home;
  const auto gitconfig = home / ".gitconfig";
  ibis::testing::write_file(gitconfig, "[init]\n\tdefaultBranch = main\n[user]\n\tname = Ada Lovelace\n\temail = ada@example.com\n");
  using ibis::testing::set_env;
  set_env("HOME", home.path().string().c_str());
  set_env("XDG_CONFIG_HOME", (home / ".config").string().c_str());
  set_env("XDG_CACHE_HOME", (home / ".cache").string().c_str());
  set_env("GIT_CONFIG_NOSYSTEM", "1");
  set_env("GIT_CONFIG_GLOBAL", gitconfig.string().c_str());
  set_env("GIT_SSH_COMMAND", nullptr);
  set_env("GIT_DIR", nullptr);
  set_env("GIT_WORK_TREE", nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
