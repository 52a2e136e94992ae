#pragma once
// The one way the host runs git (and ssh, ssh-keygen): fixed environment and options, input fed on
// its own thread, standard output and standard error drained at the same time, and the exit status
// turned into a result or a failure text.
//
// Outputs are bytes. Text decoding (invalid UTF-8 replaced by U+FFFD) happens when a result is
// written as JSON (bridge/json_writer.h) or, for failure texts, in git_error_text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace ibis::git {

struct CapturedOutput {
  std::uint32_t status = 0;
  std::string out;  // standard output, unchanged
  std::string err;  // the kept standard-error lines, each followed by one LF
};

struct Command {
  std::string program = "git";
  std::filesystem::path folder;
  // Run in `folder` even when it is empty (git commands always name their folder; an empty one
  // must not silently mean the host's current folder).
  bool in_folder = false;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // on top of the inherited environment
};

// git with the four fixed environment variables and the two fixed -c options, run in `folder`.
Command base_git_command(const std::filesystem::path& folder);

// Called for every trimmed, non-empty standard-error segment while it arrives (before the keep
// filter), with whether an LF ended it.
using SegmentHandler = std::function<void(std::string_view segment, bool ended_by_lf)>;

// Fails only when the process cannot be started: "Cannot run <program>: " and the system's text.
Result<CapturedOutput> run_captured(const Command& command,
                                    const std::optional<std::string>& input = std::nullopt,
                                    const SegmentHandler& on_segment = {});

// Standard output on exit code 0, else git_error_text.
Result<std::string> run_git(const std::filesystem::path& folder, std::vector<std::string> args);

// Like run_git but exit code 1 also succeeds, and the output is cut at 4 MiB.
inline constexpr std::size_t kDiffLimit = 4194304;
Result<std::string> run_git_diff(const std::filesystem::path& folder, std::vector<std::string> args);

// The trimmed kept standard error, else the trimmed standard output (valid UTF-8).
std::string git_error_text(const CapturedOutput& output);

// How network commands authenticate: the GitHub web origin ("https://github.com", no trailing
// slash) and where the stored token comes from.
struct NetworkAuth {
  std::string github_origin;
  std::function<std::optional<std::string>()> read_token;
};

inline constexpr std::string_view kBatchSsh = "ssh -o BatchMode=yes -o StrictHostKeyChecking=accept-new";

// Batch-mode SSH unless the user set GIT_SSH_COMMAND; with a stored token, credential options for
// the GitHub origin and the token in ZEVODAV_TOKEN (never on the command line).
void add_network_auth(Command& command, const NetworkAuth& auth);

// Cuts a byte stream into segments at every CR and LF.
class SegmentSplitter {
 public:
  using Sink = std::function<void(std::string_view segment, bool ended_by_lf)>;
  void feed(std::string_view bytes, const Sink& sink);
  void finish(const Sink& sink);  // the unfinished segment, as if ended by LF

 private:
  std::string pending_;
};

// Whether a trimmed segment belongs to the kept standard error: LF-ended, not a percentage update,
// not a counter's closing ", done." line.
bool keep_stderr_line(std::string_view trimmed, bool ended_by_lf);

}  // namespace ibis::git
