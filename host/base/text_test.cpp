#include "base/text.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"

namespace ibis {
namespace {

TEST(Text, LossyUtf8ReplacesEachInvalidSequence) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\x9F\xD1\x80\xD0\xB8"},   // "При"
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                          // stray byte
      {"\xE2\x82", "\xEF\xBF\xBD"},                                // truncated at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                    // overlong: two bad bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},    // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                    // emoji
  };
  for (const auto& c : cases) EXPECT_EQ(text::lossy_utf8(c.in), c.out) << c.in;
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(text::trim(" \t\r\n x y \r\n"), "x y");
  EXPECT_EQ(text::trim("\xC2\xA0" "a" "\xE2\x80\x83"), "a");  // NBSP, em space
  EXPECT_EQ(text::trim("\xD0\x96"), "\xD0\x96");
  EXPECT_EQ(text::trim("   "), "");
  EXPECT_EQ(text::trim("x\xFF"), "x\xFF");
}

TEST(Text, JsonStringsEscapeControlsAndReplaceBadBytes) {
  EXPECT_EQ(text::json_string("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
  EXPECT_EQ(text::json_string("x\xFFy"), "\"x\xEF\xBF\xBDy\"");
  EXPECT_EQ(text::json_string("\xD0\x96"), "\"\xD0\x96\"");
}

// Names that must come back as they were: bytes that are not UTF-8 (and NUL) escaped as NUL and
// two hex digits, everything else as it is; and back again.
TEST(Text, EscapedBytesRoundTrip) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    std::string escaped;
    std::string json;
  } cases[] = {
      {"plain/z\xC3\xABn.txt", "plain/z\xC3\xABn.txt", "\"plain/z\xC3\xABn.txt\""},
      {"caf\xE9", "caf\0E9"s, "\"caf\\u0000E9\""},
      {"\xC0\xAF", "\0C0\0AF"s, "\"\\u0000C0\\u0000AF\""},          // overlong: byte by byte
      {"\xE2\x82", "\0E2\082"s, "\"\\u0000E2\\u000082\""},          // cut short
      {"a\0b"s, "a\0" "00b"s, "\"a\\u000000b\""},                         // NUL itself
      {"\xFF" "41", "\0FF41"s, "\"\\u0000FF41\""},                       // digits after an escape
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::escape_bytes(c.bytes), c.escaped);
    EXPECT_EQ(text::unescape_bytes(c.escaped), c.bytes);
    std::string json;
    text::append_json_bytes(json, c.bytes);
    EXPECT_EQ(json, c.json);
  }
  EXPECT_EQ(text::unescape_bytes("caf\0e9"s), "caf\xE9");  // either case
  for (const std::string& bad : {"a\0"s, "a\0F"s, "a\0GG"s, "\0\0"s}) EXPECT_FALSE(text::unescape_bytes(bad)) << bad.size();
}

TEST(Text, JsonStringsFindSpecialBytesAtEveryOffset) {
  // The escaper skips plain bytes a word at a time; a special byte must be seen wherever it sits.
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"},
      {"\x1f", "\\u001f"}, {"\xFF", "\xEF\xBF\xBD"}, {"\xD0\x96", "\xD0\x96"}, {"\x7f", "\x7f"}};
  for (const auto& [raw, escaped] : specials) {
    for (std::size_t before = 0; before < 20; ++before) {
      const std::string in = std::string(before, 'a') + raw + std::string(9, 'b');
      EXPECT_EQ(text::json_string(in), "\"" + std::string(before, 'a') + escaped + std::string(9, 'b') + "\"")
          << "at " << before;
    }
  }
}

TEST(Text, PercentDecoding) {
  EXPECT_EQ(text::percent_decode("a%20b%2f%2F%E6%96%87"), "a b//\xE6\x96\x87");
  EXPECT_EQ(text::percent_decode("a+b"), "a+b");
  EXPECT_EQ(text::percent_decode("a+b", true), "a b");
  EXPECT_EQ(text::percent_decode("%00"), std::string(1, '\0'));
  for (const char* broken : {"%", "%2", "a%g0", "%%20"}) EXPECT_EQ(text::percent_decode(broken), std::nullopt) << broken;
}

TEST(Text, HexWritesEveryByteAsTwoDigits) {
  EXPECT_EQ(text::hex(""), "");
  EXPECT_EQ(text::hex(std::string("\x00\x0f\x10\x7f\x80\xff", 6)), "000f107f80ff");
}

TEST(JsonWriter, WritesMembersInOrder) {
  JsonWriter w;
  w.begin_object().key("b").number(std::int64_t{-3}).key("a").begin_array().string("x").null().boolean(true)
      .end_array().key("o").string_or_null(std::nullopt).key("e").begin_object().end_object().end_object();
  EXPECT_EQ(w.str(), R"({"b":-3,"a":["x",null,true],"o":null,"e":{}})");
}

}  // namespace
}  // namespace ibis
