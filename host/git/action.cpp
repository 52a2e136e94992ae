#include "git/action.h"

#include <array>
#include <utility>

namespace ibis::git {

namespace {

struct AllowedAction {
  std::string_view name;
  ActionRule rule;
};

// Everything the UI changes a repository with; anything else (config, -c before the subcommand,
// hooks through other commands) is refused.
constexpr std::array<AllowedAction, 24> kAllowed{{
    {"fetch", {true, true}},      {"pull", {true, true}},    {"push", {true, true}},
    {"lfs", {true, false}},       {"checkout", {false, true}}, {"add", {}},
    {"apply", {}},                {"branch", {}},            {"cherry-pick", {}},
    {"clean", {}},                {"commit", {}},            {"merge", {}},
    {"rebase", {}},               {"remote", {}},            {"reset", {}},
    {"restore", {}},              {"revert", {}},            {"rm", {}},
    {"stash", {}},                {"switch", {}},            {"tag", {}},
    // Submodule updates fetch from the submodules' remotes.
    {"worktree", {}},             {"submodule", {true, false}},
    // Read-only: tells whether a new branch name is valid, with git's reason when it is not.
    {"check-ref-format", {}},
}};

// What the UI does with submodules; `foreach` would run any shell command it is given.
constexpr std::array<std::string_view, 4> kSubmoduleCommands{"init", "update", "sync", "status"};

bool allowed_submodule_command(const std::vector<std::string>& args) {
  if (args.size() < 2) return false;
  for (const auto name : kSubmoduleCommands)
    if (args[1] == name) return true;
  return false;
}

}  // namespace

std::optional<ActionRule> action_rule(std::string_view subcommand) {
  for (const auto& a : kAllowed)
    if (a.name == subcommand) return a.rule;
  return std::nullopt;
}

Result<Command> action_command(const std::filesystem::path& repo, const std::vector<std::string>& args,
                               const NetworkAuth& auth) {
  const std::string subcommand = args.empty() ? std::string() : args.front();
  const auto rule = action_rule(subcommand);
  if (!rule) return fail("Command is not allowed: " + subcommand);
  if (subcommand == "submodule" && !allowed_submodule_command(args))
    return fail("Command is not allowed: submodule " + (args.size() > 1 ? args[1] : std::string()));
  Command c = base_git_command(repo);
  // `remote prune` asks the remote which branches it still has; the other remote commands stay local.
  const bool network = rule->network || (subcommand == "remote" && args.size() > 1 && args[1] == "prune");
  // The credential options are "-c" options, so they must come before the subcommand.
  if (network) add_network_auth(c, auth);
  c.args.push_back(subcommand);
  if (rule->progress) c.args.emplace_back("--progress");
  c.args.insert(c.args.end(), args.begin() + 1, args.end());
  return c;
}

runner::SegmentHandler send_progress(bridge::Channel& progress) {
  // A channel whose page went away drops the message; the run goes on.
  return [&progress](std::string_view segment, bool) { progress.send_string(segment); };
}

Result<std::string> run_action(const std::filesystem::path& repo, const std::vector<std::string>& args,
                               const std::optional<std::string>& input, const NetworkAuth& auth,
                               bridge::Channel& progress) {
  auto command = action_command(repo, args, auth);
  if (!command) return command.failure();
  return run_git(*command, {.input = input, .on_segment = send_progress(progress)});
}

}  // namespace ibis::git
