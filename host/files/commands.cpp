#include "files/commands.h"

#include <chrono>

#include "base/json_writer.h"
#include "base/path.h"
#include "files/places.h"
#include "files/watch.h"
#include "platform/environment.h"
#include "platform/watcher.h"

namespace ibis::files {

namespace {

// The commands whose git writes inside .git; the page refreshes after each of them anyway. The
// queries write nothing there (status runs without optional locks), so a change inside .git while
// one of them runs is someone else's and must not be missed.
bool writes_git_folder(const bridge::CommandSpec& c) {
  bool repo = false;
  for (const auto& a : c.args)
    if (a.name == "repo" && a.type == bridge::ArgType::Text) repo = true;
  return repo && (c.name == "git_action" || c.name == "rebase_interactive" || c.name == "resolve_conflict" ||
                  c.name == "commit_graph" || c.name == "ignore_paths" || c.name == "snapshot_begin" ||
                  c.name == "snapshot_end" || c.name == "snapshot_restore" || c.name == "snapshot_prune");
}

std::string watching_json(std::size_t folders, std::chrono::steady_clock::duration took) {
  JsonWriter w;
  w.begin_object().key("kind").string("watching").key("folders").number(static_cast<std::uint64_t>(folders));
  w.key("ms").number(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  w.end_object();
  return w.take();
}

std::string unavailable_json(const std::string& reason) {
  JsonWriter w;
  w.begin_object().key("kind").string("unavailable").key("reason").string(reason).end_object();
  return w.take();
}

}  // namespace

void register_commands(bridge::CommandTable& table, Services& services) {
  auto own = std::make_shared<OwnRuns>();
  table.wrap([own](const bridge::CommandSpec& c) -> bridge::Handler {
    if (!writes_git_folder(c)) return c.handler;
    return [own, inner = c.handler](const bridge::Args& a) {
      const std::string repo = a.text("repo");
      own->begin(repo);
      auto result = inner(a);
      own->end(repo);
      return result;
    };
  });

  auto watches = std::make_shared<Watches>();
  table.on_close([watches] { watches->close_all(); });

  // Lasts as long as the watch, like a terminal session: the first message says whether the folder
  // is watched ({"kind":"watching"} with its folder count and set-up time, or {"kind":"unavailable"}
  // with the reason, and then the command ends); then {"kind":"changed"} after each quiet burst of
  // changes and {"kind":"gone"} when the folder is deleted or moved.
  table.add({"watch_open", bridge::Runs::Task,
             {{"id", bridge::ArgType::U32}, {"repo", bridge::ArgType::Text}, {"events", bridge::ArgType::Channel}},
             [watches, own](const bridge::Args& a) -> Result<std::string> {
               const std::string repo = a.text("repo");
               auto channel = a.channel_ptr("events");
               auto state = std::make_shared<RepoWatch>(repo, own, channel);
               const auto started = std::chrono::steady_clock::now();
               auto watcher = watch_repo(a.path("repo"), [state](std::vector<platform::WatchEvent> events) {
                 state->take(events);
               });
               if (!watcher) {
                 std::error_code ec;
                 if (!std::filesystem::is_directory(a.path("repo"), ec)) channel->send_json(R"({"kind":"gone"})");
                 else channel->send_json(unavailable_json(watcher.error()));
                 return bridge::json_null();
               }
               channel->send_json(watching_json(watcher->folders(), std::chrono::steady_clock::now() - started));
               const auto id = a.u32("id");
               watches->add(id, state);
               state->serve();
               watches->remove(id, state.get());
               return bridge::json_null();
             }});
  table.add({"watch_close", bridge::Runs::Direct, {{"id", bridge::ArgType::U32}},
             [watches](const bridge::Args& a) -> Result<std::string> {
               watches->close(a.u32("id"));
               return bridge::json_null();
             }});

  // Opens a file or folder of the repository with the desktop's default program, or shows it in the
  // file manager (`reveal`). Nothing outside the repository.
  table.add({"open_item", bridge::Runs::Task,
             {{"repo", bridge::ArgType::Text}, {"path", bridge::ArgType::Text}, {"reveal", bridge::ArgType::Bool}},
             [&services](const bridge::Args& a) -> Result<std::string> {
               auto item = item_inside(a.path("repo"), a.text("path"));
               if (!item) return item.failure();
               return bridge::null_or_failure(services.open_item(*item, a.flag("reveal")));
             }});

  table.add({"folder_list", bridge::Runs::Task, {{"path", bridge::ArgType::Text}},
             [](const bridge::Args& a) -> Result<std::string> {
#ifdef _WIN32
               auto home = platform::environment_variable("USERPROFILE");
#else
               auto home = platform::environment_variable("HOME");
#endif
               auto listing = list_folders(a.text("path"), home);
               if (!listing) return listing.failure();
               return listing_json(*listing);
             }});
}

}  // namespace ibis::files
