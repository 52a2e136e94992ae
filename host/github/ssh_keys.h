#pragma once
// The user's SSH keys: listing the public keys of ~/.ssh, creating ed25519 pairs with ssh-keygen,
// and asking GitHub over ssh whether it accepts the user's identity. Private keys are never read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::github {

struct SshKey {
  std::string name;        // the .pub file's name without ".pub"
  std::string public_key;  // its content, trimmed
};

// HOME, else USERPROFILE; fails with "Home folder not found".
Result<std::filesystem::path> home_folder();

// One file of the folder as a key: a "*.pub" name (not ".pub" alone) whose content is valid UTF-8.
std::optional<SshKey> public_key_entry(std::string_view file_name, std::string_view content);

// The public keys in `ssh_folder`, sorted by name byte by byte; empty when the folder cannot be read.
std::vector<SshKey> list_ssh_keys(const std::filesystem::path& ssh_folder);
std::string ssh_keys_json(const std::vector<SshKey>& keys);

// ASCII letters, digits, ".", "-" and "_"; at least one.
bool is_allowed_key_name(std::string_view name);

Result<std::vector<SshKey>> ssh_keys();
// ssh-keygen -t ed25519 -N "" -C comment -f ~/.ssh/name
Result<void> ssh_generate(std::string_view name, std::string_view comment);
// ssh -T git@host in batch mode; GitHub's greeting when it names a successful authentication.
Result<std::string> ssh_test(std::string_view ssh_host);

}  // namespace ibis::github
