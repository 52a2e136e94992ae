#pragma once
// A streaming JSON writer for command results. Results can be large (a log of 100 000 commits), so
// they are written straight into one string, members in the order they are written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ibis {

class JsonWriter {
 public:
  JsonWriter() = default;
  explicit JsonWriter(std::size_t reserve) { out_.reserve(reserve); }

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // Member name inside an object; the value written next belongs to it.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view bytes);  // invalid UTF-8 becomes U+FFFD
  JsonWriter& string_or_null(std::optional<std::string_view> value);
  // A file or folder name the page may send back: invalid UTF-8 is escaped (text::escape_bytes), so
  // the same bytes come back in an argument.
  JsonWriter& path(std::string_view bytes);
  JsonWriter& path_or_null(std::optional<std::string_view> value);
  template <class T>
  JsonWriter& number_or_null(const std::optional<T>& value) {
    return value ? number(*value) : null();
  }
  JsonWriter& number(std::int64_t value);
  JsonWriter& number(std::uint64_t value);
  JsonWriter& number(std::uint32_t value) { return number(static_cast<std::uint64_t>(value)); }
  JsonWriter& number(std::uint16_t value) { return number(static_cast<std::uint64_t>(value)); }
  JsonWriter& number(std::int32_t value) { return number(static_cast<std::int64_t>(value)); }
  JsonWriter& number(double value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  JsonWriter& raw(std::string_view json);  // an already encoded JSON value
  // Where to append one value, already encoded, in place (its comma is written): for the hot loops
  // that write a fixed record shape many thousand times, without a member-by-member round.
  std::string& value_out() {
    before_value();
    return out_;
  }
  JsonWriter& string_array(const std::vector<std::string>& values);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  bool comma_ = false;      // a value was written at this level, so the next one needs a comma
  bool after_key_ = false;
};

}  // namespace ibis
