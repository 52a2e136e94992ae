// The host's command table and the UI's typed command map (ui/model/host.ts, `HostCommands`) must
// name the same commands with the same argument keys and types; a change on one side alone fails
// here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "app.h"
#include "testing/temp_dir.h"

#ifndef IBIS_SOURCE_DIR
#error "IBIS_SOURCE_DIR must be set by the build"
#endif

namespace ibis {
namespace {

using Members = std::map<std::string, std::string>;  // argument key -> TypeScript type

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The text between the brace at `open` and its partner; `end` is left after the closing brace.
std::string_view braced(std::string_view text, std::size_t open, std::size_t& end) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{' || text[i] == '<' || text[i] == '(') ++depth;
    if (text[i] == '}' || text[i] == '>' || text[i] == ')') --depth;
    if (depth == 0) {
      end = i + 1;
      return text.substr(open + 1, i - open - 1);
    }
  }
  ADD_FAILURE() << "unbalanced braces in ui/model/host.ts";
  end = text.size();
  return {};
}

// "a: T; b?: U" (members split at ';' or ',' outside nested braces and angle brackets).
Members members_of(std::string_view body) {
  Members out;
  int depth = 0;
  std::size_t start = 0;
  const auto take = [&](std::string_view member) {
    member = trimmed(member);
    if (member.empty()) return;
    const auto colon = member.find(':');
    if (colon == std::string_view::npos) return ADD_FAILURE() << "no type in `" << member << "`";
    out[std::string(trimmed(member.substr(0, colon)))] = std::string(trimmed(member.substr(colon + 1)));
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '{' || c == '<' || c == '(' || c == '[') ++depth;
    if (c == '}' || c == '>' || c == ')' || c == ']') --depth;
    if (depth == 0 && (c == ';' || c == ',')) {
      take(body.substr(start, i - start));
      start = i + 1;
    }
  }
  take(body.substr(start));
  return out;
}

// The source without its comments (doc comments may sit between the members).
std::string without_comments(std::string_view source) {
  std::string out;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source.substr(i, 2) == "//") {
      i = source.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (source.substr(i, 2) == "/*") {
      i = source.find("*/", i + 2);
      if (i == std::string_view::npos) break;
      ++i;
      continue;
    }
    out.push_back(source[i]);
  }
  return out;
}

// HostCommands as the UI declares it: command -> its `args` members.
std::map<std::string, Members> ui_commands() {
  const std::string source =
      without_comments(testing::read_file(std::string(IBIS_SOURCE_DIR) + "/ui/model/host.ts"));
  const std::string_view text(source);
  const auto at = text.find("interface HostCommands {");
  if (at == std::string_view::npos) {
    ADD_FAILURE() << "ui/model/host.ts has no `interface HostCommands`";
    return {};
  }
  std::size_t end = 0;
  const std::string_view body = braced(text, text.find('{', at), end);
  std::map<std::string, Members> commands;
  for (const auto& [name, entry] : members_of(body)) {
    const Members parts = members_of(trimmed(entry).substr(1, trimmed(entry).size() - 2));
    const auto args = parts.find("args");
    if (args == parts.end()) {
      ADD_FAILURE() << name << " has no args in ui/model/host.ts";
      continue;
    }
    const std::string_view a = trimmed(args->second);
    commands[name] = a == "Record<string, never>" ? Members{} : members_of(a.substr(1, a.size() - 2));
  }
  return commands;
}

// The TypeScript the UI must write for an argument the host declares.
std::set<std::string> accepted_types(bridge::ArgType type) {
  switch (type) {
    case bridge::ArgType::Text:
    case bridge::ArgType::RawText: return {"string"};
    case bridge::ArgType::U32:
    case bridge::ArgType::U16: return {"number"};
    case bridge::ArgType::Bool:
    case bridge::ArgType::BoolOrFalse: return {"boolean"};
    case bridge::ArgType::TextList: return {"string[]", "readonly string[]"};
    case bridge::ArgType::TextOrNull:
    case bridge::ArgType::RawTextOrNull: return {"string | null", "null | string"};
    case bridge::ArgType::Channel: return {"Channel"};
    case bridge::ArgType::Cancel: return {"CancelKey"};
  }
  return {};
}

TEST(Contract, HostCommandTableAndUiCommandMapAgree) {
  Services services;
  const auto table = make_command_table(services);
  const auto ui = ui_commands();
  ASSERT_FALSE(ui.empty());

  std::set<std::string> host_names;
  for (const auto& command : table.commands()) {
    host_names.insert(command.name);
    const auto found = ui.find(command.name);
    if (found == ui.end()) {
      ADD_FAILURE() << "`" << command.name << "` is in the host's table but not in HostCommands";
      continue;
    }
    Members ui_args = found->second;
    for (const auto& arg : command.args) {
      // An optional member (`stdin?: string`) is the UI's way of writing "text or null".
      auto it = ui_args.find(arg.name);
      bool optional = false;
      if (it == ui_args.end()) {
        it = ui_args.find(arg.name + "?");
        optional = true;
      }
      if (it == ui_args.end()) {
        ADD_FAILURE() << "`" << command.name << "`: the UI does not send `" << arg.name << "`";
        continue;
      }
      std::string type = it->second;
      if (type.starts_with("Channel<")) type = "Channel";
      const bool matches = optional ? accepted_types(arg.type).count("string | null") != 0 && type == "string"
                                    : accepted_types(arg.type).count(type) != 0;
      EXPECT_TRUE(matches) << "`" << command.name << "`: `" << arg.name << "` is `" << it->second << "` in the UI";
      ui_args.erase(it);
    }
    for (const auto& [key, type] : ui_args)
      ADD_FAILURE() << "`" << command.name << "`: the UI sends `" << key << "`, which the host does not read";
  }
  for (const auto& [name, args] : ui)
    if (!host_names.count(name)) ADD_FAILURE() << "`" << name << "` is in HostCommands but not in the host's table";
}

}  // namespace
}  // namespace ibis
