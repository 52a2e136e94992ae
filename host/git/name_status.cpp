#include "git/name_status.h"

#include "base/parse.h"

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
  w.begin_object().key("path").path(path).key("old_path").path_or_null(old_path).key("code").string(code).end_object();
}

}  // namespace ibis::git
