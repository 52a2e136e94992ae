#include "terminal/commands.h"
#include "terminal/terminals.h"

namespace ibis::terminal {

void register_commands(bridge::CommandTable& table, Services& /*services*/) {
  auto terminals = std::make_shared<Terminals>();
  // Closing the application ends every shell, and with it every terminal_open task.
  table.on_close([terminals] { terminals->close_all(); });

  // The bridge ends a command's channels when the command returns, so terminal_open lasts as long
  // as its session: it returns null once the shell has ended and [] has been sent.
  table.add({"terminal_open", bridge::Runs::Task,
             {{"id", bridge::ArgType::U32},
              {"cwd", bridge::ArgType::Text},
              {"cols", bridge::ArgType::U16},
              {"rows", bridge::ArgType::U16},
              {"output", bridge::ArgType::Channel}},
             [terminals](const bridge::Args& a) -> Result<std::string> {
               auto session = terminals->open(a.u32("id"), a.path("cwd"), a.u16("cols"), a.u16("rows"),
                                              a.channel_ptr("output"));
               if (!session) return session.failure();
               session->wait();
               return bridge::json_null();
             }});
  table.add({"terminal_write", bridge::Runs::Direct,
             {{"id", bridge::ArgType::U32}, {"data", bridge::ArgType::RawText}},
             [terminals](const bridge::Args& a) -> Result<std::string> {
               terminals->write(a.u32("id"), a.text("data"));
               return bridge::json_null();
             }});
  table.add({"terminal_resize", bridge::Runs::Direct,
             {{"id", bridge::ArgType::U32}, {"cols", bridge::ArgType::U16}, {"rows", bridge::ArgType::U16}},
             [terminals](const bridge::Args& a) -> Result<std::string> {
               auto resized = terminals->resize(a.u32("id"), a.u16("cols"), a.u16("rows"));
               if (!resized) return resized.failure();
               return bridge::json_null();
             }});
  table.add({"terminal_close", bridge::Runs::Direct, {{"id", bridge::ArgType::U32}},
             [terminals](const bridge::Args& a) -> Result<std::string> {
               terminals->close(a.u32("id"));
               return bridge::json_null();
             }});
}

}  // namespace ibis::terminal
