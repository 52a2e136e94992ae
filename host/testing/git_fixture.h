#pragma once
// Test support: hermetic repositories built with real git. Author, committer and dates are fixed,
// so the same steps give the same hashes on every machine.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"

namespace ibis::testing {

// Runs git in `folder` with the fixture's fixed identity and the next fixed date; throws (failing
// the test) when git fails. Returns standard output.
std::string git(const std::filesystem::path& folder, const std::vector<std::string>& args);
// Same, but returns the exit code instead of throwing; output in `out` when given.
int git_status(const std::filesystem::path& folder, const std::vector<std::string>& args,
               std::string* out = nullptr);

class Repo {
 public:
  // A fresh repository with initial branch "main" in a new temporary folder (or at `path`).
  Repo();
  explicit Repo(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  std::string root() const { return path_.string(); }

  void write(std::string_view rel, std::string_view bytes) const;
  std::string git(const std::vector<std::string>& args) const;
  // Writes the files, stages everything and commits; returns the new commit's hash.
  std::string commit(std::string_view message,
                     const std::vector<std::pair<std::string, std::string>>& files = {}) const;
  std::string head() const;

 private:
  TempDir dir_;
  std::filesystem::path path_;
};

}  // namespace ibis::testing
