#pragma once
// `ibis-git --call NAME [JSON]`: one command through the bridge, without a window.
#include <string>

#include "bridge/bridge.h"

namespace ibis {

// Prints the result on standard output (exit 0) or the failure on standard error (exit 1); channel
// messages go to standard error as JSON lines {"channel", "index", "message"}.
int call_command(const bridge::Bridge& bridge, const std::string& name, const std::string& json_args);

}  // namespace ibis
