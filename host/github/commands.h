#pragma once
// The GitHub and SSH commands, with the OAuth application to sign in with given explicitly so tests
// can run them against a loopback GitHub with or without a built-in application.
#include "bridge/command_table.h"
#include "github/signin.h"
#include "bridge/services.h"

namespace ibis::github {

void register_commands(bridge::CommandTable& table, Services& services);

void add_commands(bridge::CommandTable& table, Services& services, const OAuthApp& built_in);

}  // namespace ibis::github
