#pragma once
// The environment handed to a child process: what this process has, with the launch's own
// variables on top.
#include <string>
#include <utility>
#include <vector>

namespace ibis::platform {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

// `inherited` ("NAME=value" entries, null-terminated, like environ) without the names `set` gives,
// then `set` in its order, each name once: where a name repeats, the later value wins.
std::vector<std::string> merged_environment(const char* const* inherited, const EnvVars& set);

// The merged environment of this process as an execve/posix_spawn array; built before the child
// starts, so nothing is allocated after a fork.
class ChildEnv {
 public:
  explicit ChildEnv(const EnvVars& set);
  ChildEnv(const ChildEnv&) = delete;
  ChildEnv& operator=(const ChildEnv&) = delete;
  char* const* envp() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace ibis::platform
