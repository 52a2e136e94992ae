/*
 * Builds a shell script named git in a temporary folder, puts that folder first on PATH, and reads
 * back the files its runs leave behind: an appended record of every run's arguments, plus the
 * latest run's environment and physical working folder. The real git is looked up before PATH is
 * changed, which is why `path_` is filled last. runs parses the record, and calls and argv are
 * views of it; env and pwd read the other two files.
 */
#include "testing/fake_git.h"

#include <sstream>

#include "platform/environment.h"

namespace ibis::testing {

namespace {

// Splits on '\n'. A final newline adds no empty element.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// Walks the PATH entries in order. When no entry holds a regular file named git, the bare name is
// returned.
std::filesystem::path real_git() {
  std::string rest = platform::environment_variable("PATH").value_or("");
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / "git";
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return "git";
}

// The script ends every argument with byte 0x1f and appends one line per run. The trailing x keeps
// command substitution from dropping arguments that end in newlines, and it is stripped again
// before the write.
FakeGit::FakeGit(std::string_view body) {
  // One write per run, so runs at the same time do not mix their records.
  write_script(dir_ / "git", "REAL=" + quoted(real_git()) + "\nd=" + quoted(dir_.path()) +
                                 "\n"
                                 "line=$(printf '%s\\037' \"$@\"; printf x)\n"
                                 "printf '%s\\n' \"${line%x}\" >> \"$d/runs\"\n"
                                 "env > \"$d/env\"\n"
                                 "pwd -P > \"$d/pwd\"\n" +
                                 std::string(body));
  // First on PATH only once the real git has been looked up.
  path_.emplace(dir_.path());
}

bool FakeGit::ran() const { return std::filesystem::exists(dir_ / "runs"); }

// No record file means no run, so the result is an empty list.
std::vector<std::vector<std::string>> FakeGit::runs() const {
  std::vector<std::vector<std::string>> out;
  if (!ran()) return out;
  for (const auto& line : lines(read_file(dir_ / "runs"))) {
    std::vector<std::string> args;
    std::size_t a = 0;
    // Every argument is followed by a separator, so "a\x1fb\x1f" gives {"a","b"} and the loop ends
    // exactly at the line's end. An empty argument gives an empty element, and a run without
    // arguments gives an empty vector.
    while (a < line.size()) {
      const auto us = line.find('\x1f', a);
      args.push_back(line.substr(a, us - a));
      a = us + 1;
    }
    out.push_back(std::move(args));
  }
  return out;
}

std::vector<std::vector<std::string>> FakeGit::calls() const {
  auto out = runs();
  for (auto& args : out) {
    // Only positions 1 and 3 are compared. Runs without those options are left as they are.
    if (args.size() >= 4 && args[1] == "core.quotepath=false" && args[3] == "color.ui=false")
      args.erase(args.begin(), args.begin() + 4);
  }
  return out;
}

std::vector<std::string> FakeGit::argv() const {
  auto all = runs();
  return all.empty() ? std::vector<std::string>{} : all.back();
}

std::optional<std::string> FakeGit::env(std::string_view name) const {
  const std::string prefix = std::string(name) + "=";
  // Takes the first line starting with NAME=. With no env file, read_file gives empty text and so
  // nullopt.
  for (const auto& line : lines(read_file(dir_ / "env")))
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  return std::nullopt;
}

std::filesystem::path FakeGit::pwd() const {
  const auto l = lines(read_file(dir_ / "pwd"));
  // An empty path when no run has written the file.
  return l.empty() ? std::filesystem::path() : std::filesystem::path(l.front());
}

}  // namespace ibis::testing
