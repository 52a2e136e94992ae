#pragma once
// Test support: a temporary folder removed with everything in it.
#include <filesystem>
#include <string>
#include <string_view>

namespace ibis::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Writes an executable shell script (with "#!/bin/sh" prepended) at `path`.
void write_script(const std::filesystem::path& path, std::string_view body);

// Sets (nullptr: removes) an environment variable of this process, also for its children.
void set_env(const std::string& name, const char* value);

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);  // nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Puts `folder` first on PATH for the life of the object (to place fake programs).
class PathPrefix {
 public:
  explicit PathPrefix(const std::filesystem::path& folder);
 private:
  ScopedEnv env_;
};

}  // namespace ibis::testing
