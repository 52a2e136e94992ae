/*
 * Builds git commands with a fixed environment and fixed -c options, runs them through
 * runner::run_captured, and turns each captured result into either standard output or a failure
 * text. base_git_command is the starting point for every run. run_git judges the exit status
 * against the accepted codes and the output cap, and git_error_text chooses the message for a
 * refused run. run_git_together spreads independent runs over threads. add_network_auth adds SSH
 * and credential settings to a command before it is run.
 */
#include "git/runner.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace ibis::git {

Command base_git_command(const std::filesystem::path& folder) {
  Command c;
  c.program = "git";
  c.folder = folder;
  c.in_folder = true;
  // No credential prompt on a terminal, an editor that exits at once with success, untranslated
  // messages, and pathspecs taken literally rather than as patterns.
  c.env = {{"GIT_TERMINAL_PROMPT", "0"},
           {"GIT_EDITOR", "true"},
           {"LC_ALL", "C"},
           {"GIT_LITERAL_PATHSPECS", "1"}};
  // Non-ASCII paths are printed unescaped and without colour codes; callers' own arguments always
  // follow these four.
  c.args = {"-c", "core.quotepath=false", "-c", "color.ui=false"};
  return c;
}

std::string git_error_text(const CapturedOutput& output) {
  const std::string err = text::lossy_utf8(output.err);
  const std::string_view e = text::trim(err);
  if (!e.empty()) return std::string(e);
  // What a killed or crashed git had written to standard output is half a result, not a message.
  if (output.signalled) {
    // A status from 129 to 255 is read as 128 plus the signal number, e.g. 139 gives "signal 11)".
    if (output.status > 128 && output.status < 256)
      return std::string(kStoppedBySignal) + std::to_string(output.status - 128) + ")";
    // Windows has no signals: a crash ends the program with one of the system's status codes.
    char code[16];
    // Any other status is printed as eight hex digits, e.g. 0xC0000005.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(output.status));
    return std::string(kStoppedWithStatus) + code + ")";
  }
  // No standard error and no signal: the trimmed standard output, which may be empty (exit 3 with
  // no output gives "").
  const std::string out = text::lossy_utf8(output.out);
  return std::string(text::trim(out));
}

Result<std::string> run_git(const Command& command, const GitRun& how) {
  const runner::Options options{.input = how.input,
                                .on_segment = how.on_segment,
                                .on_output = how.on_output,
                                .output_cap = how.output_cap.value_or(kOutputLimit),
                                .cancel = how.cancel};
  auto r = runner::run_captured(command, options);
  if (!r) return r.failure();
  if (r->cancelled) return fail(std::string(kCancelled));
  // A cut without a cap from the caller means kOutputLimit was hit, which fails; with the caller's
  // cap, the truncated output is the result.
  if (r->cut && !how.output_cap) return fail(std::string(kOutputTooLarge));
  // Example: a 5 MiB diff is cut at 4 MiB, git then ends because its pipe closed, and that counts
  // as success even though the status is not in accept.
  const bool accepted = std::find(how.accept.begin(), how.accept.end(), r->status) != how.accept.end() ||
                        (r->cut && platform::ended_by_closed_pipe(r->status));
  if (!accepted) return fail(git_error_text(*r));
  return std::move(r->out);
}

Result<std::string> run_git(const std::filesystem::path& folder, std::vector<std::string> args) {
  Command c = base_git_command(folder);
  c.args.insert(c.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return run_git(c);
}

Result<std::unique_ptr<runner::OutputStream>> open_git(const Command& command) { return runner::open_stream(command); }

Result<void> finish_git(runner::OutputStream& stream) {
  const CapturedOutput r = stream.finish();
  if (r.cancelled) return fail(std::string(kCancelled));
  // Only exit 0 succeeds here; a stream has no accept list and no cap handling.
  if (r.status != 0) return fail(git_error_text(r));
  return {};
}

std::vector<Result<std::string>> run_git_together(const std::filesystem::path& folder,
                                                  std::vector<std::vector<std::string>> runs) {
  // Each slot starts as an empty failure and is written only by its own run, so the threads never
  // share a slot.
  std::vector<Result<std::string>> results(runs.size(), fail(std::string()));
  std::vector<std::thread> threads;
  threads.reserve(runs.size());
  // The first run stays on this thread; a run whose thread cannot start runs here too.
  for (std::size_t i = 1; i < runs.size(); ++i) {
    try {
      threads.emplace_back([&, i] { results[i] = run_git(folder, std::move(runs[i])); });
    } catch (const std::system_error&) {
      results[i] = run_git(folder, std::move(runs[i]));
    }
  }
  if (!runs.empty()) results[0] = run_git(folder, std::move(runs[0]));
  // The lambdas refer to the local results and runs, so every thread must be joined before
  // returning.
  for (auto& t : threads) t.join();
  return results;
}

Result<std::string> run_git_diff(const std::filesystem::path& folder, std::vector<std::string> args) {
  Command c = base_git_command(folder);
  c.args.insert(c.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  GitRun how;
  how.accept = {0, 1};
  how.output_cap = kDiffLimit;
  return run_git(c, how);
}

void add_network_auth(Command& command, const NetworkAuth& auth) {
  // Added only when the host environment has no GIT_SSH_COMMAND; otherwise the user's value
  // reaches git unchanged.
  if (!platform::environment_variable("GIT_SSH_COMMAND")) command.env.emplace_back("GIT_SSH_COMMAND", std::string(kBatchSsh));
  if (!auth.read_token) return;
  auto token = auth.read_token();
  if (!token) return;
  command.env.emplace_back("ZEVODAV_TOKEN", *token);
  // The first -c with an empty helper clears helpers from git's configuration, and the second adds
  // an inline helper that answers only "get", reading the password from the environment.
  const std::string key = "credential." + auth.github_origin + ".helper=";
  command.args.insert(command.args.end(),
                      {"-c", key, "-c",
                       key + "!f() { test \"$1\" = get && echo username=x-access-token && echo "
                             "password=$ZEVODAV_TOKEN; }; f"});
}

}  // namespace ibis::git
