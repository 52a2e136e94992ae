#include "base/text.h"
#include "platform/accent.h"
#include "system/accent.h"
#include "system/commands.h"

namespace ibis::system {

void register_commands(bridge::CommandTable& table, Services& /*services*/) {
  // Never fails: without a colour the UI uses its own palette.
  table.add({"system_accent", bridge::Runs::Task, {}, [](const bridge::Args&) -> Result<std::string> {
               const auto rgb = platform::read_accent();
               const auto accent = rgb ? accent_hex(rgb->red, rgb->green, rgb->blue) : std::nullopt;
               if (!accent) return bridge::json_null();
               return text::json_string(*accent);
             }});
}

}  // namespace ibis::system
