#pragma once
// The one way the host runs git: fixed environment and options, the exit codes a caller accepts,
// an optional cap on the output, and every other exit turned into git's own failure text.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/services.h"
#include "runner/runner.h"

namespace ibis::git {

using runner::CapturedOutput;
using runner::Command;

// git with the four fixed environment variables and the two fixed -c options, run in `folder`.
Command base_git_command(const std::filesystem::path& folder);

// How one run is judged and fed.
struct GitRun {
  std::vector<std::uint32_t> accept = {0};  // exit codes that count as success
  // Standard output is read up to this many bytes; git ending because the rest was refused then
  // counts as success too.
  std::optional<std::size_t> output_cap{};
  std::optional<std::string> input{};
  runner::SegmentHandler on_segment{};  // every standard-error segment while it arrives
  // Standard output piece by piece while git writes (on the reader thread); the result is then
  // empty text.
  runner::OutputConsumer on_output{};
  // Cancelling it kills git; the run then fails with kCancelled.
  CancelToken* cancel = nullptr;
};

// Without a cap of its own, a run reads at most this much standard output and then fails with
// kOutputTooLarge: nothing the UI asks for comes near it, and the host's memory stays bounded.
inline constexpr std::size_t kOutputLimit = std::size_t{512} << 20;
inline constexpr std::string_view kOutputTooLarge = "git printed more than 512 MiB, which is more than Ibis Git reads";
// The failure of a git that a signal ended without a message of its own; the signal number and ")"
// follow.
inline constexpr std::string_view kStoppedBySignal = "git was stopped before it finished (signal ";
// The same on Windows, where a crash ends git with a status code of the system ("0xC0000005)").
inline constexpr std::string_view kStoppedWithStatus = "git was stopped before it finished (status ";

// Standard output on an accepted exit code; otherwise git_error_text, or "Cannot run git: " and
// the system's text when git cannot be started (also for an empty folder, which is never "here").
Result<std::string> run_git(const Command& command, const GitRun& how = {});
Result<std::string> run_git(const std::filesystem::path& folder, std::vector<std::string> args);

// A git run whose standard output is read page by page while git waits in between (see
// runner::OutputStream); fails as run_git does when git cannot be started.
Result<std::unique_ptr<runner::OutputStream>> open_git(const Command& command);
// Ends such a run once its output is read, judged as run_git judges one: kCancelled when it was
// killed, git's failure text for an exit code other than 0.
Result<void> finish_git(runner::OutputStream& stream);

// Independent runs in `folder` at the same time, results in the order of `runs`. Commands that
// need several short git runs pay for the slowest one instead of their sum.
std::vector<Result<std::string>> run_git_together(const std::filesystem::path& folder,
                                                  std::vector<std::vector<std::string>> runs);

// Like run_git but exit code 1 also succeeds (differences found), and the output stops at 4 MiB.
inline constexpr std::size_t kDiffLimit = 4194304;
Result<std::string> run_git_diff(const std::filesystem::path& folder, std::vector<std::string> args);

// The trimmed kept standard error, else the trimmed standard output (valid UTF-8); for a git that
// a signal ended, kStoppedBySignal instead of its half-written output.
std::string git_error_text(const CapturedOutput& output);

inline constexpr std::string_view kBatchSsh = "ssh -o BatchMode=yes -o StrictHostKeyChecking=accept-new";

// Batch-mode SSH unless the user set GIT_SSH_COMMAND; with a stored token, credential options for
// the GitHub origin and the token in ZEVODAV_TOKEN (never on the command line).
void add_network_auth(Command& command, const NetworkAuth& auth);

}  // namespace ibis::git
