#include "update/feed.h"

#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/text.h"
#include "platform/process.h"

namespace ibis::update {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 5> kMembers = {"version", "file", "url", "size", "sha256"};

bool is_lower_hex(std::string_view s) {
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

const char* type_name(const json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return "a negative number";
  if (v.is_number_float()) return "a number that is not a whole 64-bit number";
  return v.type_name();
}

Result<std::string> string_member(const json& object, std::string_view name) {
  const json& v = object.at(std::string(name));
  if (!v.is_string()) return fail("invalid type for member `" + std::string(name) + "`: " + type_name(v) + ", expected a string");
  return v.get<std::string>();
}

}  // namespace

Result<Update> read_feed(std::string_view body) {
  // The reader keeps the last of repeated members; the callback notices them first.
  std::vector<std::string> seen;
  std::string repeated;
  const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& name = parsed.get_ref<const std::string&>();
      for (const auto& s : seen)
        if (s == name && repeated.empty()) repeated = name;
      seen.push_back(name);
    }
    return true;
  };
  json doc;
  try {
    doc = json::parse(body.begin(), body.end(), note_keys);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  if (!doc.is_object()) return fail(std::string("invalid type: ") + type_name(doc) + ", expected the update record (an object)");
  for (const auto name : kMembers)
    if (!doc.contains(std::string(name))) return fail("missing member `" + std::string(name) + "`");
  if (!repeated.empty()) return fail("duplicate member `" + repeated + "`");

  Update u;
  for (auto [name, out] : {std::pair{"version", &u.version}, {"file", &u.file}, {"url", &u.url}, {"sha256", &u.sha256}}) {
    auto s = string_member(doc, name);
    if (!s) return s.failure();
    *out = std::move(*s);
  }
  const json& size = doc.at("size");
  if (!size.is_number_unsigned())
    return fail(std::string("invalid type for member `size`: ") + type_name(size) + ", expected an unsigned 64-bit number");
  u.size = size.get<std::uint64_t>();

  for (char& c : u.sha256)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (u.sha256.size() != 64 || !is_lower_hex(u.sha256) || !u.url.starts_with("https://") || u.version.empty())
    return fail(std::string(kBadFeed));
  return u;
}

Copy kind_of_copy(const std::optional<std::filesystem::path>& executable) {
  if (!executable) return Copy::Unknown;
  const auto marker = [&executable](std::string_view name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(executable->parent_path() / name, ec);
  };
  if (marker("packaged")) return Copy::Packaged;
  // The installer's own uninstaller beside the program: "uninstall.exe" on Windows.
  return marker("uninstall" + std::string(platform::kProgramSuffix)) ? Copy::Installed : Copy::Portable;
}

std::string_view feed_file(Copy copy) {
  return copy == Copy::Portable ? "latest-portable.json" : "latest-setup.json";
}

std::string feed_base(std::optional<std::string_view> override_value, std::string_view built_in) {
  std::string base(built_in);
  if (override_value && text::is_valid_utf8(*override_value)) base = *override_value;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::optional<std::string> installer_name(std::string_view file) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= file.size(); ++i) {
    if (i < file.size() && file[i] != '/' && file[i] != '\\') continue;
    const auto part = file.substr(start, i - start);
    start = i + 1;
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

}  // namespace ibis::update
