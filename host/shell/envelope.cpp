#include "shell/envelope.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace ibis::shell {

std::string channel_message(std::uint64_t channel, std::uint64_t index, std::string_view json) {
  std::string out;
  out.reserve(json.size() + 40);
  out += "{\"c\":";
  out += std::to_string(channel);
  out += ",\"i\":";
  out += std::to_string(index);
  out += ",\"m\":";
  out += json;
  out += '}';
  return out;
}

std::string channel_end(std::uint64_t channel, std::uint64_t count) {
  return "{\"c\":" + std::to_string(channel) + ",\"e\":" + std::to_string(count) + "}";
}

std::string event_envelope(std::string_view name, std::string_view json) {
  std::string out = "{\"ev\":";
  text::append_json_string(out, name);
  out += ",\"v\":";
  out += json;
  out += '}';
  return out;
}

std::string socket_envelope(std::uint64_t socket) { return "{\"socket\":" + std::to_string(socket) + "}"; }

std::string deliver_script(std::string_view batch_json) {
  std::string out = "return window.__ibisDeliver&&window.__ibisDeliver(JSON.parse('";
  out.reserve(out.size() + batch_json.size() + batch_json.size() / 8 + 8);
  for (std::size_t i = 0; i < batch_json.size(); ++i) {
    const char c = batch_json[i];
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\xE2' && i + 2 < batch_json.size() && batch_json[i + 1] == '\x80' &&
               (batch_json[i + 2] == '\xA8' || batch_json[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in older script engines, even inside a string.
      out += batch_json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  out += "'))";
  return out;
}

std::optional<std::uint64_t> channel_id(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("__channel__");
  if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

void CallChannels::add(std::uint64_t id, std::shared_ptr<bridge::Channel> channel) {
  std::lock_guard lock(mutex_);
  channels_.emplace_back(id, std::move(channel));
}

std::string CallChannels::counts_json() const {
  std::lock_guard lock(mutex_);
  std::string out = "{";
  for (const auto& [id, channel] : channels_) {
    if (out.size() > 1) out += ',';
    out += '"' + std::to_string(id) + "\":" + std::to_string(channel->sent());
  }
  out += '}';
  return out;
}

std::string reply_text(const Result<std::string>& result, std::string_view counts_json) {
  std::string out;
  if (result) {
    out.reserve(result->size() + counts_json.size() + 8);
    out += "[1,";
    out += *result;
  } else {
    out += "[0,";
    text::append_json_string(out, result.error());
  }
  out += ',';
  out += counts_json.empty() ? std::string_view("{}") : counts_json;
  out += ']';
  return out;
}

Result<PageRequest> parse_page_request(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return fail("The request is not a JSON object");
  PageRequest request;
  auto name = json.find("call");
  if (name == json.end()) {
    name = json.find("shell");
    request.shell = true;
  }
  if (name == json.end() || !name->is_string()) return fail("The request names no command");
  request.name = name->get<std::string>();
  auto args = json.find("args");
  if (args == json.end() || args->is_null()) {
    request.args = std::make_shared<nlohmann::json>(nlohmann::json::object());
  } else if (args->is_object()) {
    request.args = std::make_shared<nlohmann::json>(std::move(*args));
  } else {
    return fail("The arguments of " + request.name + " are not a JSON object");
  }
  return request;
}

std::vector<std::string> paths_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (std::string_view uri : uris) {
    uri = text::trim(uri);
    constexpr std::string_view kLocal = "file:///";
    constexpr std::string_view kLocalhost = "file://localhost/";
    std::string_view rest;
    if (uri.starts_with(kLocal)) rest = uri.substr(kLocal.size() - 1);
    else if (uri.starts_with(kLocalhost)) rest = uri.substr(kLocalhost.size() - 1);
    else continue;
    auto decoded = text::percent_decode(rest.substr(0, rest.find_first_of("?#")));
    if (!decoded) continue;
    std::string path = std::move(*decoded);
    // A NUL cannot be part of a path; such a URI is not a local file.
    if (path.find('\0') != std::string::npos) continue;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace ibis::shell
