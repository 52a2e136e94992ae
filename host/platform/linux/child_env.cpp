/*
 * Merges the inherited environment with a launch's variables, and keeps the result and a
 * null-ended pointer array into it alive for the child's launch.
 */
#include "platform/linux/child_env.h"

#include <string_view>

extern char** environ;

namespace ibis::platform {

std::vector<std::string> merged_environment(const char* const* inherited, const EnvVars& set) {
  std::vector<std::string> entries;
  for (const char* const* e = inherited; e && *e; ++e) {
    const std::string_view kv(*e);
    // An entry without '=' gives npos here, so the whole entry is its key: "ODD" is matched by a
    // set name "ODD".
    const std::string_view key = kv.substr(0, kv.find('='));
    bool overridden = false;
    for (const auto& [k, v] : set)
      if (k == key) overridden = true;
    if (!overridden) entries.emplace_back(kv);
  }
  // Only the last occurrence of a repeated name is kept, at that last position.
  for (std::size_t i = 0; i < set.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < set.size(); ++j)
      if (set[j].first == set[i].first) later = true;
    if (!later) entries.push_back(set[i].first + "=" + set[i].second);
  }
  return entries;
}

ChildEnv::ChildEnv(const EnvVars& set) : entries_(merged_environment(environ, set)) {
  pointers_.reserve(entries_.size() + 1);
  for (auto& e : entries_) pointers_.push_back(e.data());
  pointers_.push_back(nullptr);
}

}  // namespace ibis::platform
