#pragma once
// What `ibis-git --version` and `ibis-git --help` print.
#include <string>

#include "bridge/services.h"

namespace ibis {

// The settings of this build and this copy that matter to its users.
struct BuildFacts {
  std::string update_feed;  // the built-in feed base
  GithubEndpoints github;
  bool github_app = false;  // an OAuth app is built in
  std::string updates;      // how this copy gets new versions
  std::string shell_module;  // where the window module is loaded from
};

// "Ibis Git 0.81.0" and a newline.
std::string version_text();

std::string help_text(const BuildFacts& facts);

}  // namespace ibis
