// Every host test binary starts here: git is made hermetic (no system or user configuration, a
// throw-away HOME) before any test runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "testing/temp_dir.h"

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);  // as the host does
  ibis::testing::TempDir home;
  const auto gitconfig = home / ".gitconfig";
  ibis::testing::write_file(gitconfig, "[init]\n\tdefaultBranch = main\n[user]\n\tname = Ada Lovelace\n\temail = ada@example.com\n");
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", gitconfig.c_str(), 1);
  ::unsetenv("GIT_SSH_COMMAND");
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_WORK_TREE");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
