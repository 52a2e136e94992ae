#include "git/ignore.h"

#include <system_error>

#include "base/parse.h"
#include "git/runner.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace ibis::git {

namespace {

bool has_line(std::string_view text, std::string_view wanted) {
  std::size_t start = 0;
  for (;;) {
    const auto lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == wanted) return true;
    if (lf == std::string_view::npos) return false;
    start = lf + 1;
  }
}

}  // namespace

Result<void> check_ignore_patterns(const std::vector<std::string>& patterns) {
  for (const auto& p : patterns) {
    if (p.find_first_of("\r\n") != std::string::npos) return fail("An ignore pattern cannot contain a line break");
  }
  return {};
}

std::string ignore_file_additions(std::string_view existing, const std::vector<std::string>& patterns) {
  const std::string_view eol = existing.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string added;
  bool ends_with_lf = existing.empty() || existing.back() == '\n';
  for (const auto& p : patterns) {
    if (has_line(existing, p)) continue;
    if (!ends_with_lf) added += eol;
    added += p;
    added += eol;
    ends_with_lf = true;
  }
  return added;
}

std::vector<std::string> parse_check_ignore(std::string_view output) {
  std::vector<std::string> paths;
  while (!output.empty()) {
    const auto path = parse::next_field(output, '\0');
    if (!path.empty()) paths.emplace_back(path);
  }
  return paths;
}

Result<std::vector<std::string>> ignore_paths(const std::filesystem::path& repo,
                                              const std::vector<std::string>& patterns,
                                              const std::vector<std::string>& paths) {
  if (auto ok = check_ignore_patterns(patterns); !ok) return ok.failure();
  // An empty folder would put the file in the host's own working folder.
  if (repo.empty()) return fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
  const auto file = repo / ".gitignore";
  // A missing file reads as empty; any other failure is reported rather than taken as empty,
  // which would let the append stand in for content that is there.
  auto existing = platform::read_file(file);
  if (!existing) return existing.failure();
  const std::string added = ignore_file_additions(existing->value_or(std::string()), patterns);
  if (!added.empty()) {
    if (auto written = platform::append_file(file, added); !written) return written.failure();
  }
  if (paths.empty()) return std::vector<std::string>{};

  // check-ignore refuses literal pathspecs ("pathspec magic not supported"), so this run goes
  // without GIT_LITERAL_PATHSPECS; "0" overrides a value the host itself inherited.
  Command c = base_git_command(repo);
  std::erase_if(c.env, [](const auto& kv) { return kv.first == "GIT_LITERAL_PATHSPECS"; });
  if (platform::environment_variable("GIT_LITERAL_PATHSPECS")) c.env.emplace_back("GIT_LITERAL_PATHSPECS", "0");
  c.args.insert(c.args.end(), {"check-ignore", "--no-index", "--stdin", "-z"});
  std::string input;
  for (const auto& p : paths) {
    input += p;
    input.push_back('\0');
  }
  // Exit code 1: none of the paths is ignored.
  GitRun how;
  how.accept = {0, 1};
  how.input = std::move(input);
  auto r = run_git(c, how);
  if (!r) return r.failure();
  return parse_check_ignore(*r);
}

}  // namespace ibis::git
