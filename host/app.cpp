#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/text.h"
#include "bridge/handover.h"
#include "call.h"
#include "files/commands.h"
#include "git/commands.h"
#include "git/rebase_edit.h"
#include "github/commands.h"
#include "github/signin.h"
#include "github/token_store.h"
#include "platform/environment.h"
#include "platform/module.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "shell/entry.h"
#include "system/commands.h"
#include "terminal/commands.h"
#ifndef _WIN32
#include "shell_image.h"
#endif
#ifdef IBIS_SERVE_BUILT_IN
#include "shell/socket_server.h"
#endif
#include "update/commands.h"
#ifdef _WIN32
#include "platform/windows/app_window.h"
#include "shell/app_window.h"
#endif
#include "update/updater.h"
#include "usage.h"

namespace ibis {

namespace {

constexpr std::size_t kContextStack = 8u << 20;

struct Options {
  enum class Mode { Window, Serve, Call, Version, Help, TodoEditor } mode = Mode::Window;
  std::optional<std::string> launch_path;
  std::string call_name;
  std::string call_args;
  std::vector<std::string> editor_args;
  std::uint16_t port = 0;
  bool automation = false;
  std::string error;
};

std::string unknown_option(std::string_view a) {
  return "ibis-git: unknown option " + std::string(a) + " (ibis-git --help lists them)";
}

Options parse_options(int argc, char** argv) {
  Options o;
  const std::string_view first = argc >= 2 ? argv[1] : "";
  if (first == "--version" || first == "-V") {
    o.mode = Options::Mode::Version;
    return o;
  }
  if (first == "--help" || first == "-h") {
    o.mode = Options::Mode::Help;
    return o;
  }
  // git's sequence editor during a history edit; nothing else is read in this mode.
  if (first == git::kTodoEditorOption) {
    o.mode = Options::Mode::TodoEditor;
    for (int i = 2; i < argc; ++i) o.editor_args.emplace_back(argv[i]);
    return o;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--call") {
    o.mode = Options::Mode::Call;
    if (argc < 3) o.error = "usage: ibis-git --call NAME [JSON]";
    else o.call_name = argv[2];
    if (argc >= 4) o.call_args = argv[3];
    return o;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--serve") {
    o.mode = Options::Mode::Serve;
    for (int i = 2; i < argc; ++i) {
      std::string_view a(argv[i]);
      if (a == "--port") {
        char* end = nullptr;
        const unsigned long port = i + 1 < argc ? std::strtoul(argv[++i], &end, 10) : 0;
        if (!end || *end || port > 65535) o.error = "--port takes a number from 0 to 65535";
        o.port = static_cast<std::uint16_t>(port);
      } else if (a.starts_with("-")) {
        o.error = unknown_option(a);
      } else if (!o.launch_path) {
        o.launch_path = std::string(a);
      }
    }
    return o;
  }
  int path_at = 1;
  if (first == "--automation") {
    o.automation = true;
    path_at = 2;
  }
  // The first argument, exactly as given; a folder whose name starts with "-" is given as ./-name.
  if (argc > path_at) {
    const std::string_view a(argv[path_at]);
    if (a.starts_with("-")) o.error = unknown_option(a);
    else o.launch_path = std::string(a);
  }
  return o;
}

#ifdef _WIN32
std::string shell_module_origin() {
  return "built into the executable (the window is an app window of Edge or Chrome, " +
         std::string(platform::win::kBrowserVariable) + " names another)";
}
#else
// The executable carries the shell module and loads it from memory, never from a file beside it: a
// portable copy updated from an older layout still has that layout's module there.
template <class Fn>
Result<Fn> shell_entry(const char* name) {
  auto module = platform::load_module_image(std::string(shell::kModuleName) + ".so", shell_module_image());
  if (!module) return module.failure();
  auto symbol = platform::module_symbol(*module, name);
  if (!symbol) return symbol.failure();
  return reinterpret_cast<Fn>(*symbol);
}

std::string shell_module_origin() {
  return "built into the executable (" + std::string(shell::kModuleName) + ".so)";
}
#endif

std::string how_this_copy_updates(const std::optional<std::filesystem::path>& executable) {
  switch (update::kind_of_copy(executable)) {
    case update::Copy::Installed: return "by running the downloaded installer (an installed copy)";
    case update::Copy::Portable: return "by replacing its own executable (a portable copy)";
    case update::Copy::Packaged: return "through the package manager that installed it (it tells of new versions)";
    case update::Copy::Unknown: break;
  }
  return "not by itself (the program's own path is unknown)";
}

BuildFacts this_build() {
  const auto exe = platform::executable_path();
  BuildFacts f;
  f.update_feed = std::string(update::default_feed_base());
  f.github = {IBIS_GITHUB_WEB_ORIGIN, IBIS_GITHUB_API_BASE, IBIS_GITHUB_SSH_HOST};
  f.github_app = github::built_in_app().complete();
  f.updates = how_this_copy_updates(exe);
  f.shell_module = shell_module_origin();
  return f;
}

// GitHub's addresses. The journeys' copy of the program (built with IBIS_GITHUB_FROM_ENVIRONMENT,
// never shipped) talks to a loopback fake GitHub whose port differs from run to run, so it reads
// the addresses from its environment, and accepts loopback ones only.
GithubEndpoints github_endpoints() {
  GithubEndpoints github{IBIS_GITHUB_WEB_ORIGIN, IBIS_GITHUB_API_BASE, IBIS_GITHUB_SSH_HOST};
#ifdef IBIS_GITHUB_FROM_ENVIRONMENT
  const auto origin = platform::environment_variable("IBIS_TEST_GITHUB_ORIGIN");
  if (origin && origin->starts_with("http://127.0.0.1:")) {
    github.web_origin = *origin;
    github.api_base = *origin;
    github.ssh_host = "127.0.0.1";
  }
#endif
  return github;
}

}  // namespace

void remove_update_leftovers(const std::filesystem::path& executable, const std::filesystem::path& temp_dir) {
  std::error_code ec;
  if (!executable.empty()) {
    std::filesystem::path old = executable;
    old += ".old";
    std::filesystem::remove(old, ec);
  }
  if (!temp_dir.empty()) std::filesystem::remove_all(temp_dir / "ibis-git-update", ec);
}

std::shared_ptr<Host> make_host(Services services) {
  auto host = std::make_shared<Host>();
  host->services = std::move(services);
  Host& h = *host;
  if (!platform::run_with_stack(kContextStack, [&h] { h.table = make_command_table(h.services); })) return nullptr;
  return host;
}

std::shared_ptr<const bridge::CommandTable> shared_table(const std::shared_ptr<Host>& host) {
  return std::shared_ptr<const bridge::CommandTable>(host, &host->table);
}

Services default_services(std::optional<std::string> launch_path) {
  Services s;
  s.launch_path = std::move(launch_path);
  s.github = github_endpoints();
  s.network_auth.github_origin = s.github.web_origin;
  s.network_auth.read_token = [] { return github::read_token(); };
  s.open_url = [](const std::string& url) { return platform::open_url(url); };
  s.open_item = [](const std::filesystem::path& item, bool reveal) { return platform::open_item(item, reveal); };
  return s;
}

bridge::CommandTable make_command_table(Services& services) {
  bridge::CommandTable table;
  table.add({"launch_path", bridge::Runs::Direct, {}, [&services](const bridge::Args&) -> Result<std::string> {
               if (!services.launch_path) return std::string("null");
               // A folder name that is not UTF-8 goes in the escaped form, so it opens as given.
               JsonWriter w;
               w.path(*services.launch_path);
               return w.take();
             }});
  // A later start of the program hands its folder to this one (Windows): the page waits for the
  // next one with `launch_next` (null once the application closes), the later start gives it with
  // `launch_handover` (a null path only brings the window forward).
  auto handover = std::make_shared<bridge::Handover>();
  table.add({"launch_next", bridge::Runs::Task, {}, [handover](const bridge::Args&) -> Result<std::string> {
#ifndef _WIN32
               // Only Windows hands folders over; elsewhere the page stops asking at once instead of
               // holding a worker for every page it loads.
               (void)handover;
               return std::string("null");
#else
               CancelToken until_closed;
               auto path = handover->next(until_closed);
               if (!path) return std::string("null");
               JsonWriter w;
               w.path(*path);
               return w.take();
#endif
             }});
  table.add({"launch_handover", bridge::Runs::Direct, {{"path", bridge::ArgType::TextOrNull}},
             [handover, &services](const bridge::Args& args) -> Result<std::string> {
               if (const auto& path = args.text_or_null("path"); path && !path->empty()) handover->push(*path);
               services.focus_window();
               return std::string("null");
             }});
  table.on_close([handover] { handover->close(); });
  table.add(bridge::cancel_command(table));
  git::register_query_commands(table, services);
  git::register_change_commands(table, services);
  github::register_commands(table, services);
  terminal::register_commands(table, services);
  update::register_commands(table, services);
  system::register_commands(table, services);
  // Last: it wraps the commands above that run git in a repository.
  files::register_commands(table, services);
  return table;
}

int run(int argc, char** argv) {
  platform::ignore_closed_pipes();
  platform::binary_standard_streams();

  // Paths and JSON arrive as UTF-8 whatever the system's own encoding.
  std::vector<std::string> arguments = platform::command_line(argc, argv);
  std::vector<char*> pointers;
  for (auto& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  Options options = parse_options(static_cast<int>(arguments.size()), pointers.data());
  if (!options.error.empty()) {
    std::fprintf(stderr, "%s\n", options.error.c_str());
    return 2;
  }
  if (options.mode == Options::Mode::Version) return std::fputs(version_text().c_str(), stdout) < 0 ? 1 : 0;
  if (options.mode == Options::Mode::Help) return std::fputs(help_text(this_build()).c_str(), stdout) < 0 ? 1 : 0;
  if (options.mode == Options::Mode::TodoEditor) {
    std::string error;
    const int code = git::run_todo_editor(options.editor_args, error);
    if (code != 0) std::fprintf(stderr, "ibis-git: %s\n", error.c_str());
    return code;
  }

  const auto host = make_host(default_services(options.launch_path));
  if (!host) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  bridge::WorkerPool pool;
  bridge::Bridge bridge(shared_table(host), pool);

  if (options.mode == Options::Mode::Call) return call_command(bridge, options.call_name, options.call_args);

  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  remove_update_leftovers(platform::executable_path().value_or(std::filesystem::path()),
                          ec ? std::filesystem::path() : temp);

  int code = 0;
  if (options.mode == Options::Mode::Serve) {
    shell::ServeOptions serve;
    serve.port = options.port;
#ifdef _WIN32
    serve.pick_folder = shell::system_folder_picker();
#endif
#ifdef IBIS_SERVE_BUILT_IN
    code = shell::run_socket_server(bridge, host->services, serve);
#else
    auto run_server = shell_entry<IbisShellRunServer>("ibis_shell_run_server");
    if (!run_server) {
      std::fprintf(stderr, "Ibis Git cannot start browser mode: %s\n", run_server.error().c_str());
      return 1;
    }
    code = (*run_server)(&bridge, &host->services, &serve);
#endif
  } else {
#ifdef _WIN32
    shell::WindowOptions window;
    window.automation = options.automation;
    code = shell::run_app_window(bridge, host->services, window);
#else
    auto run_window = shell_entry<IbisShellRunWindow>("ibis_shell_run_window");
    if (!run_window) {
      // Without the window module there is no GTK to show a dialog with.
      std::fprintf(stderr, "Ibis Git could not open its window: %s\n", run_window.error().c_str());
      return 1;
    }
    shell::WindowOptions window;
    window.automation = options.automation;
    code = (*run_window)(&bridge, &host->services, &window);
#endif
  }
  // The page is gone: cancel what waits on the user, give running work a moment to end. A task
  // still running (a clone) holds its share of the host and ends on its own.
  (void)bridge.shutdown(kCloseGrace);
  for (auto& hook : host->services.on_exit) hook();
  return code;
}

}  // namespace ibis
