#pragma once
// Shared pieces of the libFuzzer targets: the input as bytes, a check that stops the run with a
// message (libFuzzer keeps the input that made it stop), and the JSON checks most targets need.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/text.h"

namespace ibis::fuzz {

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, what);
  std::abort();
}

// Cuts the input into pieces at a separator byte, so one input can feed several arguments.
class Pieces {
 public:
  explicit Pieces(std::string_view input, char sep = '\0') : rest_(input), sep_(sep) {}
  std::string_view next() {
    const auto at = rest_.find(sep_);
    const auto piece = rest_.substr(0, at);
    rest_ = at == std::string_view::npos ? std::string_view{} : rest_.substr(at + 1);
    return piece;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
  char sep_;
};

// Whatever the host writes for the page must be one strict JSON document in valid UTF-8.
inline nlohmann::json parse_strict(std::string_view json_text, const char* file, int line) {
  if (!text::is_valid_utf8(json_text)) failed("output is not valid UTF-8", file, line);
  auto parsed = nlohmann::json::parse(json_text, nullptr, false);
  if (parsed.is_discarded()) {
    std::fprintf(stderr, "not JSON: %.*s\n", static_cast<int>(json_text.size() > 400 ? 400 : json_text.size()),
                 json_text.data());
    failed("output is not JSON", file, line);
  }
  return parsed;
}

// A view that must point into `whole` (parsers return views into git's output, never copies).
inline bool inside(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace ibis::fuzz

#define FUZZ_CHECK(cond) \
  do {                   \
    if (!(cond)) ::ibis::fuzz::failed(#cond, __FILE__, __LINE__); \
  } while (0)

#define FUZZ_JSON(text) ::ibis::fuzz::parse_strict((text), __FILE__, __LINE__)
