#include <memory>

#include "base/json_writer.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "update/commands.h"
#include "update/updater.h"

namespace ibis::update {

namespace {

// The real world, looked at afresh for every command.
Where real_world() {
  Where where;
  where.executable = platform::executable_path();
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  if (!ec) where.temp_dir = std::move(temp);
  where.feed_base = feed_base(platform::environment_variable("ZEVODAV_UPDATE_BASE"), default_feed_base());
  return where;
}

}  // namespace

void register_commands(bridge::CommandTable& table, Services& services) {
  auto pending = std::make_shared<Pending>();

  table.add({"update_check", bridge::Runs::Task, {}, [pending](const bridge::Args&) -> Result<std::string> {
               auto offer = check(*pending, real_world());
               if (!offer) return offer.failure();
               if (!*offer) return bridge::json_null();
               JsonWriter w;
               w.begin_object().key("version").string((*offer)->version);
               w.key("installable").boolean((*offer)->installable).end_object();
               return w.take();
             }});

  table.add({"update_install", bridge::Runs::Task, {{"progress", bridge::ArgType::Channel}},
             [pending](const bridge::Args& a) -> Result<std::string> {
               auto channel = a.channel_ptr("progress");
               auto done = install(*pending, real_world(),
                                   [channel](std::uint64_t percent) { channel->send_json(std::to_string(percent)); });
               if (!done) return done.failure();
               return bridge::json_null();
             }});

  // Direct: starting a program does not block. The exit request is looked up when it is needed,
  // because the window installs it after the table is built.
  table.add({"update_restart", bridge::Runs::Direct, {}, [pending, &services](const bridge::Args&) -> Result<std::string> {
               auto done = restart(*pending, services.request_exit);
               if (!done) return done.failure();
               return bridge::json_null();
             }});

  services.on_exit.push_back([pending] { start_waiting_installer(*pending); });
}

}  // namespace ibis::update
