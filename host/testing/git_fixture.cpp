/*
 * Runs real git through the runner with a fixed identity, fixed environment and a date that moves
 * forward 60 seconds per run, so repeated fixture steps give repeatable hashes. git throws with
 * the command line and git's error text on a nonzero exit, while git_status returns the exit code.
 * Both throw when git cannot be started. Repo builds on git to make a repository on branch main,
 * write files, stage and commit, and read HEAD.
 */
#include "testing/git_fixture.h"

#include <stdexcept>

#include "git/runner.h"
#include "runner/runner.h"

namespace ibis::testing {

namespace {

// Every fixture run moves it, not only commits, so a hash depends on how many fixture runs came
// before it in the process.
long next_date = 1700000000;  // advances by a minute per git run, so every commit has its own time

runner::Command fixture_command(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  runner::Command c;
  c.program = "git";
  c.folder = folder;
  c.args = args;
  const std::string date = std::to_string(next_date) + " +0000";
  next_date += 60;
  // No prompt and a no-op editor, so git never waits for input. LC_ALL=C keeps the messages
  // untranslated.
  c.env = {{"GIT_AUTHOR_NAME", "Ada Lovelace"},     {"GIT_AUTHOR_EMAIL", "ada@example.com"},
           {"GIT_COMMITTER_NAME", "Ada Lovelace"},  {"GIT_COMMITTER_EMAIL", "ada@example.com"},
           {"GIT_AUTHOR_DATE", date},               {"GIT_COMMITTER_DATE", date},
           {"GIT_TERMINAL_PROMPT", "0"},            {"GIT_EDITOR", "true"},
           {"LC_ALL", "C"}};
  return c;
}

}  // namespace

int git_status(const std::filesystem::path& folder, const std::vector<std::string>& args, std::string* out) {
  auto r = runner::run_captured(fixture_command(folder, args));
  // The process could not be run at all.
  if (!r) throw std::runtime_error(r.error());
  if (out) *out = r->out;
  return static_cast<int>(r->status);
}

std::string git(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  auto r = runner::run_captured(fixture_command(folder, args));
  if (!r) throw std::runtime_error(r.error());
  if (r->status != 0) {
    std::string cmd = "git";
    for (const auto& a : args) cmd += " " + a;
    throw std::runtime_error(cmd + " failed: " + git::git_error_text(*r));
  }
  return r->out;
}

// `dir_` is declared before `path_`, so the folder exists before `path_` is taken from it.
Repo::Repo() : path_(dir_.path()) { testing::git(path_, {"init", "-q", "-b", "main"}); }

Repo::Repo(const std::filesystem::path& path) : path_(path) {
  std::filesystem::create_directories(path_);
  testing::git(path_, {"init", "-q", "-b", "main"});
}

void Repo::write(std::string_view rel, std::string_view bytes) const { write_file(path_ / rel, bytes); }

std::string Repo::git(const std::vector<std::string>& args) const { return testing::git(path_, args); }

std::string Repo::commit(std::string_view message, const std::vector<std::pair<std::string, std::string>>& files) const {
  for (const auto& [rel, bytes] : files) write(rel, bytes);
  git({"add", "-A"});
  // --allow-empty always gives a new commit, and with the moving date a new hash, even when
  // nothing changed.
  git({"commit", "-q", "--allow-empty", "-m", std::string(message)});
  return head();
}

std::string Repo::head() const {
  std::string h = git({"rev-parse", "HEAD"});
  while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
  return h;
}

}  // namespace ibis::testing
