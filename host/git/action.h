#pragma once
// git_action: runs one git subcommand from a short allow-list in a repository, sending git's
// standard error on a progress channel while it runs. The same streaming run serves clone_repo.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.h"
#include "base/result.h"
#include "git/runner.h"

namespace ibis::git {

// What the host adds for an allowed subcommand.
struct ActionRule {
  bool network = false;   // add_network_auth before the subcommand
  bool progress = false;  // --progress right after the subcommand
};

// The rule for `subcommand`, compared exactly (case matters); nothing when it is not allowed.
std::optional<ActionRule> action_rule(std::string_view subcommand);

// The command for `args` (subcommand first) in `repo`, or "Command is not allowed: " + the
// subcommand. The token is read only for allowed network subcommands (and `remote prune`).
Result<Command> action_command(const std::filesystem::path& repo, const std::vector<std::string>& args,
                               const NetworkAuth& auth);

// Sends every trimmed, non-empty standard-error segment on `progress` as one JSON string while it
// arrives, in order (the kept lines still make up the failure text).
runner::SegmentHandler send_progress(bridge::Channel& progress);

// Standard output on exit code 0, else git_error_text. Nothing is started (and nothing sent) for a
// subcommand that is not allowed.
Result<std::string> run_action(const std::filesystem::path& repo, const std::vector<std::string>& args,
                               const std::optional<std::string>& input, const NetworkAuth& auth,
                               bridge::Channel& progress);

}  // namespace ibis::git
