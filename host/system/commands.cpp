#include "base/text.h"
#include "modules.h"
#include "system/portal.h"

namespace ibis::system {

void register_commands(bridge::CommandTable& table, Services& /*services*/) {
  // Never fails: without a colour the UI uses its own palette.
  table.add({"system_accent", bridge::Runs::Task, {}, [](const bridge::Args&) -> Result<std::string> {
               const auto address = session_bus_address();
               if (!address) return bridge::json_null();
               const auto accent = read_portal_accent(*address, kPortalTimeout);
               if (!accent) return bridge::json_null();
               return text::json_string(*accent);
             }});
}

}  // namespace ibis::system
