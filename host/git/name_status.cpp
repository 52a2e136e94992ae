#include "git/name_status.h"

#include "base/parse.h"
#include "base/text.h"

namespace ibis::git {

std::optional<std::string_view> NameStatusReader::token() {
  while (!rest_.empty()) {
    const auto tok = parse::next_field(rest_, '\0');
    if (!tok.empty()) return tok;
  }
  return std::nullopt;
}

std::optional<NameStatusEntry> NameStatusReader::next() {
  if (done_) return std::nullopt;
  const auto status = token();
  const auto first = status ? token() : std::nullopt;
  if (!first) {
    done_ = true;
    return std::nullopt;
  }
  NameStatusEntry e{*first, std::nullopt, status->substr(0, 1)};
  if (e.code == "R" || e.code == "C") {
    const auto second = token();
    if (!second) {
      done_ = true;
      return std::nullopt;
    }
    e.old_path = *first;
    e.path = *second;
  }
  return e;
}

std::vector<NameStatusEntry> parse_name_status(std::string_view bytes) {
  std::vector<NameStatusEntry> out;
  NameStatusReader reader(bytes);
  while (auto e = reader.next()) out.push_back(*e);
  return out;
}

void write_status_entry(JsonWriter& w, std::string_view path,
                        std::optional<std::string_view> old_path, std::string_view code) {
  // A status of 50 000 untracked files writes this record 50 000 times: the member names go in as
  // fixed bytes instead of being escaped each time.
  std::string& out = w.value_out();
  out.append(R"({"path":)");
  text::append_json_bytes(out, path);
  if (old_path) {
    out.append(R"(,"old_path":)");
    text::append_json_bytes(out, *old_path);
  } else {
    out.append(R"(,"old_path":null)");
  }
  out.append(R"(,"code":)");
  text::append_json_string(out, code);
  out.push_back('}');
}

}  // namespace ibis::git
