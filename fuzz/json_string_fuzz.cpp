// The JSON writer's UTF-8 handling: whatever bytes go in, the string written is strict JSON in
// valid UTF-8 and reads back as the lenient decoding of the input (valid input unchanged). The
// word-at-a-time fast path of the writer is checked against the byte-wise decoder. Paths take the
// escaped form, which must give back exactly the bytes that went in.
#include "base/json_writer.h"
#include "base/text.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  const std::string_view in = fuzz::bytes(data, size);

  const std::string lossy = text::lossy_utf8(in);
  FUZZ_CHECK(text::is_valid_utf8(lossy));
  const bool valid = text::is_valid_utf8(in);
  if (valid) FUZZ_CHECK(lossy == in);
  FUZZ_CHECK(text::lossy_utf8(lossy) == lossy);

  const std::string quoted = text::json_string(in);
  const auto parsed = FUZZ_JSON(quoted);
  FUZZ_CHECK(parsed.is_string());
  FUZZ_CHECK(parsed.get<std::string>() == lossy);

  // Trimming removes only white space at the ends and gives a part of its input.
  const std::string_view trimmed = text::trim(in);
  FUZZ_CHECK(fuzz::inside(trimmed, in));
  FUZZ_CHECK(text::trim(trimmed) == trimmed);

  // Paths: the escaped form is valid UTF-8, plain text is its own escaped form, and unescaping gives
  // the bytes back, also after a trip through JSON.
  const std::string escaped = text::escape_bytes(in);
  FUZZ_CHECK(text::is_valid_utf8(escaped));
  if (valid && in.find('\0') == std::string_view::npos) FUZZ_CHECK(escaped == in);
  const auto back = text::unescape_bytes(escaped);
  FUZZ_CHECK(back && *back == in);
  std::string path_json;
  text::append_json_bytes(path_json, in);
  const auto path = FUZZ_JSON(path_json);
  FUZZ_CHECK(path.get<std::string>() == escaped);
  // Any text the page sends: refused, or bytes whose escaped form unescapes to the same bytes.
  if (const auto sent = text::unescape_bytes(in)) FUZZ_CHECK(text::unescape_bytes(text::escape_bytes(*sent)) == sent);

  // In a document: arrays and objects around the same bytes, as member names too.
  JsonWriter w;
  w.begin_object().key(in).string(in).key("n").begin_array().string(in).null().path(in).end_array().end_object();
  const auto doc = FUZZ_JSON(w.str());
  FUZZ_CHECK(doc.is_object());
  FUZZ_CHECK(doc.at("n").size() == 3);
  return 0;
}
