#include "git/ignore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "git/runner.h"

namespace ibis::git {

namespace {

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The system's text for the failure that just happened.
std::string last_error() { return std::strerror(errno ? errno : EIO); }

// The file's bytes; a missing file reads as empty. Any other failure is reported rather than
// taken as empty, which would let the append stand in for content that is there.
Result<std::string> read_ignore_file(const std::filesystem::path& file) {
  errno = 0;
  File f(std::fopen(file.c_str(), "rb"));
  if (!f) {
    if (errno == ENOENT) return std::string();
    return fail(last_error());
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    bytes.append(buf, n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) return fail(last_error());
  return bytes;
}

// Appends to the file as it is (created when missing): the existing bytes are never rewritten.
Result<void> append_ignore_file(const std::filesystem::path& file, std::string_view bytes) {
  errno = 0;
  File f(std::fopen(file.c_str(), "ab"));
  if (!f) return fail(last_error());
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return fail(last_error());
  if (std::fclose(f.release()) != 0) return fail(last_error());
  return {};
}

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
  std::size_t start = 0;
  while (start < output.size()) {
    auto nul = output.find('\0', start);
    if (nul == std::string_view::npos) nul = output.size();
    if (nul > start) paths.emplace_back(output.substr(start, nul - start));
    start = nul + 1;
  }
  return paths;
}

Result<std::vector<std::string>> ignore_paths(const std::filesystem::path& repo,
                                              const std::vector<std::string>& patterns,
                                              const std::vector<std::string>& paths) {
  if (auto ok = check_ignore_patterns(patterns); !ok) return ok.failure();
  const auto file = repo / ".gitignore";
  auto existing = read_ignore_file(file);
  if (!existing) return existing.failure();
  const std::string added = ignore_file_additions(*existing, patterns);
  if (!added.empty()) {
    if (auto written = append_ignore_file(file, added); !written) return written.failure();
  }
  if (paths.empty()) return std::vector<std::string>{};

  // check-ignore refuses literal pathspecs ("pathspec magic not supported"), so this run goes
  // without GIT_LITERAL_PATHSPECS; "0" overrides a value the host itself inherited.
  Command c = base_git_command(repo);
  std::erase_if(c.env, [](const auto& kv) { return kv.first == "GIT_LITERAL_PATHSPECS"; });
  if (std::getenv("GIT_LITERAL_PATHSPECS")) c.env.emplace_back("GIT_LITERAL_PATHSPECS", "0");
  c.args.insert(c.args.end(), {"check-ignore", "--no-index", "--stdin", "-z"});
  std::string input;
  for (const auto& p : paths) {
    input += p;
    input.push_back('\0');
  }
  auto r = run_captured(c, input);
  if (!r) return r.failure();
  if (r->status != 0 && r->status != 1) return fail(git_error_text(*r));
  return parse_check_ignore(r->out);
}

}  // namespace ibis::git
