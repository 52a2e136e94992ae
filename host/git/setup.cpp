/*
 * Reads and writes git's user.name and user.email, either globally or for one repository, and
 * creates new repositories. scope_of turns the optional repository and the local flag into a
 * folder to run git in plus a config option. read_value and write_value run `git config` at that
 * scope, and identity gathers both scopes into one JSON object. set_identity checks both values
 * before it writes anything. init_repo runs `git init` from outside any repository, then adds
 * README.md and .gitignore only where the folder lacks them.
 */
#include "git/setup.h"

#include <system_error>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/text.h"
#include "git/runner.h"
#include "platform/files.h"

namespace ibis::git {

namespace {

// Global settings are read and written outside any repository, so none of a repository's own
// configuration takes part.
std::filesystem::path outside_any_repo() {
  std::error_code ec;
  // If the temporary directory cannot be found, /tmp is used instead; the folder only serves as
  // the working directory for global-scope runs.
  auto temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : temp;
}

// A folder to run git in, paired with the option (--global or --local) that picks which
// configuration is read or written; option always points to a string literal.
struct Scope {
  std::filesystem::path folder;
  const char* option;
};

// A global scope never needs repo. A local one fails when repo is missing or empty.
Result<Scope> scope_of(const std::optional<std::filesystem::path>& repo, bool local) {
  if (!local) return Scope{outside_any_repo(), "--global"};
  if (!repo || repo->empty()) return fail("A repository is needed for an identity of its own");
  return Scope{*repo, "--local"};
}

// One value at one scope; "" when it is not set there (exit code 1).
Result<std::string> read_value(const Scope& scope, const char* key) {
  Command c = base_git_command(scope.folder);
  c.args.insert(c.args.end(), {"config", scope.option, "--get", "--", key});
  GitRun how;
  how.accept = {0, 1};
  auto out = run_git(c, how);
  if (!out) return out;
  std::string value = std::move(*out);
  // Only git's one trailing newline is removed, so whitespace inside the value is kept.
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

Result<void> write_value(const Scope& scope, const char* key, const std::string& value) {
  Command c = base_git_command(scope.folder);
  GitRun how;
  if (value.empty()) {
    // An empty value means unset: --unset-all removes every entry of the key at this scope,
    // duplicates included.
    c.args.insert(c.args.end(), {"config", scope.option, "--unset-all", "--", key});
    how.accept = {0, 5};  // 5: it was not set
  } else {
    // Because the value follows "--", a value that starts with "-", such as "-Grace Hopper", stays
    // a value and is not read as an option.
    c.args.insert(c.args.end(), {"config", scope.option, "--", key, value});
  }
  auto out = run_git(c, how);
  if (!out) return out.failure();
  return {};
}

// Writes {"name":…,"email":…}. An unset value arrives from read_value as "", so it is written as
// an empty string, never as null.
void write_pair(JsonWriter& w, const std::string& name, const std::string& email) {
  w.begin_object().key("name").string(name).key("email").string(email).end_object();
}

}  // namespace

// Only \n, \r, < and > are refused, and any other text passes, the empty string included. `what`
// starts the message: "A name" gives "A name cannot contain …".
Result<void> check_identity_value(std::string_view what, std::string_view value) {
  if (value.find_first_of("\n\r<>") != std::string_view::npos)
    return fail(std::string(what) + " cannot contain a line break, \"<\" or \">\"");
  return {};
}

Result<std::string> identity(const std::optional<std::filesystem::path>& repo) {
  JsonWriter w;
  w.begin_object();
  // Global comes first, then local, so the object's keys appear in that order.
  for (const bool local : {false, true}) {
    w.key(local ? "local" : "global");
    // Without a repository, local is written as null instead of failing, so the global pair is
    // still answered.
    if (local && (!repo || repo->empty())) {
      w.null();
      continue;
    }
    auto scope = scope_of(repo, local);
    if (!scope) return scope.failure();
    auto name = read_value(*scope, "user.name");
    // A failed git run ends the whole call; no partial JSON is returned.
    if (!name) return name;
    auto email = read_value(*scope, "user.email");
    if (!email) return email;
    write_pair(w, *name, *email);
  }
  w.end_object();
  return w.take();
}

Result<void> set_identity(const std::optional<std::filesystem::path>& repo, bool local, const std::string& name,
                          const std::string& email) {
  // Both values are checked before either is written, so a refused value changes nothing.
  if (auto ok = check_identity_value("A name", name); !ok) return ok;
  if (auto ok = check_identity_value("An e-mail address", email); !ok) return ok;
  auto scope = scope_of(repo, local);
  if (!scope) return scope.failure();
  // The name is written before the email, so a failed email write leaves the new name in place.
  if (auto ok = write_value(*scope, "user.name", name); !ok) return ok;
  return write_value(*scope, "user.email", email);
}

Result<std::string> init_repo(const std::string& path, const std::optional<std::string>& readme,
                              const std::optional<std::string>& gitignore) {
  const std::filesystem::path folder = utf8_path(path);
  // Relative text, and option-like text such as "-q", is refused here before git ever sees it.
  if (!folder.is_absolute()) return fail("The new repository's folder must be a full path: " + path);
  std::error_code ec;
  // Only a .git entry is looked for. If exists reports an error it answers false, and the check
  // passes.
  if (std::filesystem::exists(folder / ".git", ec)) return fail("This folder is already a Git repository: " + path);
  // `git init` runs from outside any repository, and "--" keeps the path from being read as an
  // option.
  if (auto out = run_git(outside_any_repo(), {"init", "--", path}); !out) return out.failure();
  // Files the folder already has stay as they are.
  const std::pair<const char*, const std::optional<std::string>*> files[] = {{"README.md", &readme},
                                                                             {".gitignore", &gitignore}};
  // A file is written only when its bytes are given and read_file reports none there; an existing
  // file is never touched.
  for (const auto& [name, bytes] : files) {
    if (!*bytes) continue;
    const auto file = folder / name;
    auto existing = platform::read_file(file);
    if (!existing) return existing.failure();
    if (*existing) continue;
    if (auto written = platform::append_file(file, **bytes); !written) return written.failure();
  }
  // The folder is answered as text through path_text; the test compares it with the path it passed
  // in.
  return path_text(folder);
}

}  // namespace ibis::git
