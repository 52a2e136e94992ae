#pragma once
// The commands about a repository's files and folders outside git: watching them for changes,
// opening them with the desktop's programs, and listing folders for the page's own folder browser.
#include "bridge/command_table.h"
#include "bridge/services.h"

namespace ibis::files {

// Registers the commands. Call it after every other module has registered: the commands that run
// git actions in a repository are wrapped so the watch of that repository knows its own git is
// writing there.
void register_commands(bridge::CommandTable& table, Services& services);

}  // namespace ibis::files
