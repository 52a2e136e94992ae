#include "base/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ibis::parse {
namespace {

using namespace std::string_literals;

TEST(ParseUtil, SignedNumbers) {
  const struct {
    const char* text;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"1700000000", 1700000000},
      {"+5", 5},
      {"-7", -7},
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},  // overflow
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"--5", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"12a", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_i64(c.text), c.expected) << c.text;
}

TEST(ParseUtil, UnsignedNumbers) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"3", 3},           {"+5", 5},           {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"-1", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},         {"++1", std::nullopt},
      {"1,", std::nullopt}, {"x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u32(c.text), c.expected) << c.text;
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
}

TEST(ParseUtil, Lines) {
  const struct {
    std::string bytes;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\rb\n", {"a\rb"}},  // only a CR right before the LF goes
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    LineReader r(c.bytes);
    while (auto line = r.next()) got.emplace_back(*line);
    EXPECT_EQ(got, c.expected) << c.bytes;
  }
}

TEST(ParseUtil, NextField) {
  std::string_view rest("a\0\0b", 4);
  EXPECT_EQ(next_field(rest, '\0'), "a");
  EXPECT_EQ(next_field(rest, '\0'), "");
  EXPECT_EQ(next_field(rest, '\0'), "b");
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(next_field(rest, '\0'), "");
}

TEST(ParseUtil, SplitExactAndAtMost) {
  std::array<std::string_view, 3> f;
  EXPECT_TRUE(split_exact("a\x1f\x1f" "c", '\x1f', f));
  EXPECT_EQ(f[1], "");
  EXPECT_EQ(f[2], "c");
  EXPECT_FALSE(split_exact("a\x1f" "b", '\x1f', f));
  EXPECT_FALSE(split_exact("a\x1f" "b\x1f" "c\x1f", '\x1f', f));

  EXPECT_EQ(split_at_most("1 2 three four  five", ' ', f), 3u);
  EXPECT_EQ(f[2], "three four  five");
  EXPECT_EQ(split_at_most("1", ' ', f), 1u);
}

TEST(ParseUtil, Words) {
  std::vector<std::string> got;
  for_each_word("  a b\tc  ", [&](std::string_view w) { got.emplace_back(w); });
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
  got.clear();
  for_each_word("", [&](std::string_view w) { got.emplace_back(w); });
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace ibis::parse
