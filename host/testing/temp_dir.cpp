/*
 * Test helpers for files and the environment. TempDir makes a uniquely named folder under the
 * system temporary folder and removes it with its contents when destroyed. write_file, read_file
 * and write_script handle whole files. ScopedEnv sets a variable and restores its old value, or
 * its absence, when destroyed, and PathPrefix is a ScopedEnv on PATH with one folder put in front.
 */
#include "testing/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/environment.h"

namespace ibis::testing {

// A null value removes the variable.
void set_env(const std::string& name, const char* value) {
#ifdef _WIN32
  // Also the process environment that Windows hands to children.
  ::_putenv_s(name.c_str(), value ? value : "");
#else
  if (value) ::setenv(name.c_str(), value, 1);
  else ::unsetenv(name.c_str());
#endif
}

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = ';';
#else
constexpr char kPathSeparator = ':';
#endif

}  // namespace

TempDir::TempDir() {
  // A new folder of a random name (create_directory fails on an existing one).
  std::random_device random;
  // create_directory returns false for a name that exists, so up to 100 random names are tried.
  // Other errors throw.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("ibis-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      // canonical resolves symbolic links, so the path matches the working folder a child process
      // reports.
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // The error_code overloads do not throw, so a failed cleanup cannot throw from a destructor.
  std::error_code ec;
  // Make read-only leftovers (git objects) removable.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open or write throws with the path.
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

// A missing file gives empty text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_script(const std::filesystem::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body));
  // Mode 0755, so the script can run from PATH.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  // Records whether the variable existed, so destruction can tell an empty old value from none.
  if (auto old = platform::environment_variable(name_)) {
    had_ = true;
    old_ = std::move(*old);
  }
  set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, had_ ? old_.c_str() : nullptr); }

static std::string prefixed_path(const std::filesystem::path& folder) {
  const auto old = platform::environment_variable("PATH");
  // With PATH unset, the folder alone becomes PATH.
  return folder.string() + (old ? kPathSeparator + *old : "");
}

PathPrefix::PathPrefix(const std::filesystem::path& folder) : env_("PATH", prefixed_path(folder).c_str()) {}

}  // namespace ibis::testing
