#pragma once
// Test support: a `git` script first on PATH for the life of the object. Every run appends its
// arguments to a record and writes its environment and working folder, then runs the test's
// body, in which $REAL names the real git and $d the fake's own folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"

namespace ibis::testing {

// The real git: the first one on PATH (looked up before any fake is placed there).
std::filesystem::path real_git();

// A body that hands every run on to the real git: the fake then only records.
inline constexpr std::string_view kRunRealGit = "exec \"$REAL\" \"$@\"\n";

class FakeGit {
 public:
  explicit FakeGit(std::string_view body = "");

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path operator/(std::string_view rel) const { return dir_ / rel; }
  bool ran() const;

  // Every run's arguments as given, in the order the runs started.
  std::vector<std::vector<std::string>> runs() const;
  // The same without the runner's fixed first options ("-c core.quotepath=false -c color.ui=false").
  std::vector<std::vector<std::string>> calls() const;
  // The last run's arguments as given.
  std::vector<std::string> argv() const;
  // A variable of the last run's environment.
  std::optional<std::string> env(std::string_view name) const;
  // The last run's working folder.
  std::filesystem::path pwd() const;

 private:
  TempDir dir_;
  std::optional<PathPrefix> path_;
};

}  // namespace ibis::testing
