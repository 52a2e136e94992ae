#pragma once
// Test support for the read commands: a git wrapper placed first on PATH that records every
// argument vector it is given (without the runner's fixed first options) and runs the real git.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace ibis::git::testsupport {

inline std::filesystem::path real_git() {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / "git";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return "git";
}

class RecordingGit {
 public:
  RecordingGit() : git_(real_git()), prefix_(dir_.path()) {
    // One write per run, so runs started at the same time do not mix their lines.
    testing::write_script(dir_ / "git", "line=$(printf '%s\\037' \"$@\"; printf x)\nprintf '%s\\n' \"${line%x}\" >> '" +
                                            (dir_ / "calls").string() + "'\nexec '" + git_.string() +
                                            "' \"$@\"\n");
  }

  // Each run's arguments after "-c core.quotepath=false -c color.ui=false", in the order they were recorded.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    const std::string all = testing::read_file(dir_ / "calls");
    std::size_t start = 0;
    while (start < all.size()) {
      const auto lf = all.find('\n', start);
      const std::string line = all.substr(start, lf - start);
      start = lf == std::string::npos ? all.size() : lf + 1;
      std::vector<std::string> args;
      std::size_t a = 0;
      while (a < line.size()) {
        const auto us = line.find('\x1f', a);
        args.push_back(line.substr(a, us - a));
        a = us + 1;
      }
      if (args.size() >= 4 && args[1] == "core.quotepath=false" && args[3] == "color.ui=false")
        args.erase(args.begin(), args.begin() + 4);
      out.push_back(std::move(args));
    }
    return out;
  }

 private:
  testing::TempDir dir_;
  std::filesystem::path git_;
  testing::PathPrefix prefix_;
};

}  // namespace ibis::git::testsupport
