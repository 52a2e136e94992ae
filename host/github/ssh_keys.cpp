#include "github/ssh_keys.h"

#include <algorithm>
#include <optional>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/text.h"
#include "runner/runner.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace ibis::github {

namespace {

// The child's standard error as the user should read it. Every CR- or LF-ended piece counts,
// because ssh ends its own messages with CR LF; a flood keeps its first and last lines only.
Result<runner::CapturedOutput> run_tool(const runner::Command& command, std::string& err_text) {
  runner::KeptLines kept;
  runner::Options options;
  options.on_segment = [&kept](std::string_view segment, bool) { kept.add(segment); };
  auto run = runner::run_captured(command, options);
  err_text = std::string(text::trim(kept.text()));
  return run;
}

}  // namespace

Result<std::filesystem::path> home_folder() {
  // An empty value counts as unset: it would put .ssh in whatever folder the host runs in.
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const auto value = platform::environment_variable(name);
    if (value && !value->empty()) return utf8_path(*value);
  }
  return fail("Home folder not found");
}

namespace {

// The key's name: the file name without ".pub". ".pub" alone has no extension: its only dot starts
// the name.
std::optional<std::string_view> key_name(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".pub";
  if (!file_name.ends_with(kSuffix) || file_name.size() == kSuffix.size()) return std::nullopt;
  return file_name.substr(0, file_name.size() - kSuffix.size());
}

}  // namespace

std::optional<SshKey> public_key_entry(std::string_view file_name, std::string_view content) {
  const auto name = key_name(file_name);
  if (!name || !text::is_valid_utf8(content)) return std::nullopt;
  return SshKey{std::string(*name), std::string(text::trim(content))};
}

std::vector<SshKey> list_ssh_keys(const std::filesystem::path& ssh_folder) {
  std::vector<SshKey> keys;
  std::error_code ec;
  std::filesystem::directory_iterator it(ssh_folder, ec);
  if (ec) return keys;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    const std::string file = path_text(path.filename());
    if (!key_name(file)) continue;
    std::error_code status_ec;
    if (!std::filesystem::is_regular_file(path, status_ec)) continue;
    // A key that cannot be read is left out.
    auto content = platform::read_file(path);
    if (!content || !*content) continue;
    if (auto key = public_key_entry(file, **content)) keys.push_back(std::move(*key));
  }
  std::sort(keys.begin(), keys.end(), [](const SshKey& a, const SshKey& b) { return a.name < b.name; });
  return keys;
}

std::string ssh_keys_json(const std::vector<SshKey>& keys) {
  JsonWriter w;
  w.begin_array();
  for (const auto& key : keys) {
    w.begin_object().key("name").string(key.name).key("public_key").string(key.public_key).end_object();
  }
  w.end_array();
  return w.take();
}

bool is_allowed_key_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

Result<std::vector<SshKey>> ssh_keys() {
  auto home = home_folder();
  if (!home) return home.failure();
  return list_ssh_keys(*home / ".ssh");
}

Result<void> ssh_generate(std::string_view name, std::string_view comment) {
  if (!is_allowed_key_name(name)) return fail("Key name may use Latin letters, digits, dot, dash and underscore");
  auto home = home_folder();
  if (!home) return home.failure();
  const std::filesystem::path folder = *home / ".ssh";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());

  const std::filesystem::path key = folder / utf8_path(name);
  // Anything at all, also a dangling link: ssh-keygen must never write through or over it.
  const auto status = std::filesystem::symlink_status(key, ec);
  if (status.type() == std::filesystem::file_type::none) return fail(ec.message());
  if (status.type() != std::filesystem::file_type::not_found) {
    return fail("Key " + std::string(name) + " already exists");
  }

  runner::Command command;
  command.program = "ssh-keygen";
  command.args = {"-t", "ed25519", "-N", "", "-C", std::string(comment), "-f", path_text(key)};
  std::string err;
  auto run = run_tool(command, err);
  if (!run) return run.failure();
  if (run->status != 0) return fail(std::string(text::trim(err)));
  return {};
}

Result<std::string> ssh_test(std::string_view ssh_host) {
  runner::Command command;
  command.program = "ssh";
  command.args = {"-T", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=accept-new",
                  "git@" + std::string(ssh_host)};
  std::string err;
  auto run = run_tool(command, err);
  if (!run) return run.failure();
  std::string greeting(text::trim(err));
  if (greeting.find("successfully authenticated") != std::string::npos) return greeting;
  return fail(greeting);
}

}  // namespace ibis::github
