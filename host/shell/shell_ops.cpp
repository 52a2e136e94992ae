/*
 * Runs the page's window operations by name from a fixed table whose entries pair a name, whether
 * browser mode offers it, and a function that calls the ShellHost and answers through done.
 * Browser mode refuses unflagged entries, except the picker on a host that picks folders there.
 * Open passes web addresses through and turns absolute paths into percent-encoded file: URIs.
 */
#include "shell/shell_ops.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "bridge/command_table.h"
#include "base/path.h"

namespace ibis::shell {

namespace {

using nlohmann::json;

struct ShellOp {
  std::string_view name;
  bool in_browser;  // the window offers every operation; browser mode only these
  void (*run)(ShellHost& host, const json& args, const ShellDone& done);
};

constexpr ShellOp kOps[] = {
    {op::kMinimize, false, [](ShellHost& h, const json&, const ShellDone& done) {
       h.minimize();
       done(bridge::json_null());
     }},
    {op::kToggleMaximize, false, [](ShellHost& h, const json&, const ShellDone& done) {
       h.toggle_maximize();
       done(bridge::json_null());
     }},
    // Answered first: the page may be gone once the window closes.
    {op::kClose, false, [](ShellHost& h, const json&, const ShellDone& done) {
       done(bridge::json_null());
       h.close();
     }},
    {op::kIsMaximized, true, [](ShellHost& h, const json&, const ShellDone& done) {
       // The answer is JSON text, so it is the bare word true or false, never a quoted string.
       done(std::string(h.is_maximized() ? "true" : "false"));
     }},
    {op::kSetDecorations, false, [](ShellHost& h, const json& args, const ShellDone& done) {
       // A missing key or a non-boolean such as "no" fails before the host is touched.
       const auto it = args.find("decorated");
       if (it == args.end() || !it->is_boolean())
         return done(fail("Invalid argument `decorated` for `set_decorations`: expected true or false"));
       h.set_decorated(it->get<bool>());
       done(bridge::json_null());
     }},
    {op::kStartDrag, false, [](ShellHost& h, const json&, const ShellDone& done) {
       done(bridge::null_or_failure(h.start_drag()));
     }},
    {op::kPickFolder, false, [](ShellHost& h, const json& args, const ShellDone& done) {
       const auto it = args.find("title");
       // A missing or non-string title becomes an empty one rather than a failure; the host
       // answers done itself.
       h.pick_folder(it != args.end() && it->is_string() ? it->get<std::string>() : std::string(), done);
     }},
    {op::kOpen, true, [](ShellHost& h, const json& args, const ShellDone& done) {
       auto target = opener_target(args);
       if (!target) return done(target.failure());
       done(bridge::null_or_failure(h.open(*target)));
     }},
    {op::kVersion, true, [](ShellHost&, const json&, const ShellDone& done) {
       done(text::json_string(kAppVersion));
     }},
};

}  // namespace

std::string file_uri(std::string_view absolute_path) {
  std::string path(absolute_path);
  // Backslashes become slashes first, so drive paths and shares follow the same prefix rules.
  for (char& c : path)
    if (c == '\\') c = '/';
  // "/home/a", "C:/a" and a share's "//server/a" become file:///home/a, file:///C:/a, file://server/a.
  std::string out = path.starts_with("//") ? "file:" : path.starts_with("/") ? "file://" : "file:///";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    // Letters, digits and the listed marks stay literal. Every other byte, each UTF-8 byte
    // included, becomes %XX in upper-case hex, e.g. ü (C3 BC) gives %C3%BC.
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       std::string_view("-._~/:@!$&'()*+,;=").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

void ShellHost::pick_folder(const std::string&, ShellDone done) { done(bridge::json_null()); }

void run_shell_op(std::string_view name, const json& args, Mode mode, ShellHost& host, const ShellDone& done) {
  for (const auto& o : kOps) {
    if (o.name != name) continue;
    // An unflagged entry breaks out to the refusal below rather than running.
    if (mode == Mode::Browser && !o.in_browser && !(o.name == op::kPickFolder && host.picks_folders_in_browser())) break;
    return o.run(host, args, done);
  }
  // Reached for an unknown name or a refused one; in browser mode both read as not available.
  if (mode == Mode::Browser) return done(fail("Not available in browser mode: " + std::string(name)));
  done(fail("Unknown window operation: " + std::string(name)));
}

Result<std::string> opener_target(const json& args) {
  const auto it = args.find("target");
  if (it == args.end() || !it->is_string()) return fail("Invalid argument `target` for `open`: expected a string");
  const std::string target = it->get<std::string>();
  if (target.starts_with("https://") || target.starts_with("http://")) return target;
  // Empty text, an embedded NUL and relative text such as "a b" or "javascript:alert(1)" fall
  // through to the refusal.
  if (!target.empty() && target.find('\0') == std::string::npos && utf8_path(target).is_absolute())
    return file_uri(target);
  return fail("Cannot open " + target);
}

}  // namespace ibis::shell
