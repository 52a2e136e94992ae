#include "bridge/command_table.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace ibis::bridge {
namespace {

using nlohmann::json;

CommandSpec spec_with(std::vector<ArgSpec> args) {
  return CommandSpec{"log", Runs::Task, std::move(args), [](const Args&) { return json_null(); }};
}

ChannelFactory no_sink() {
  return [](std::string_view, const json*) -> Result<std::shared_ptr<Channel>> {
    return std::make_shared<Channel>(nullptr);
  };
}

struct Case {
  const char* what;
  ArgType type;
  const char* args;  // the arguments object; the argument is named "limit"
  bool ok;
  const char* message_part;  // a part of the rejection text
};

class DecodeTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeTable, DecodesOrRejectsNamingArgumentAndCommand) {
  const Case& c = GetParam();
  auto decoded = decode_args(spec_with({{"limit", c.type}}), json::parse(c.args), no_sink());
  ASSERT_EQ(decoded.ok(), c.ok) << c.what << (decoded ? "" : ": " + decoded.error());
  if (!c.ok) {
    EXPECT_NE(decoded.error().find("`limit`"), std::string::npos) << decoded.error();
    EXPECT_NE(decoded.error().find("`log`"), std::string::npos) << decoded.error();
    EXPECT_NE(decoded.error().find(c.message_part), std::string::npos) << decoded.error();
  }
}

// Text arguments stand for the bytes of their escaped form; raw text is taken as sent.
TEST(DecodeArgs, EscapedBytesBecomeTheBytes) {
  const auto command = CommandSpec{"git_action", Runs::Task,
                                {{"path", ArgType::Text}, {"args", ArgType::TextList}, {"stdin", ArgType::TextOrNull},
                                 {"data", ArgType::RawText}},
                                [](const Args&) { return json_null(); }};
  auto decoded = decode_args(command, json::parse(R"({"path":"caf\u0000E9","args":["add","\u0000e8"],)"
                                               R"("stdin":"x\u0000FFy","data":"\u0000E9"})"),
                             no_sink());
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->text("path"), "caf\xE9");
  EXPECT_EQ(decoded->list("args"), (std::vector<std::string>{"add", "\xE8"}));
  EXPECT_EQ(decoded->text_or_null("stdin"), std::optional<std::string>("x\xFFy"));
  EXPECT_EQ(decoded->text("data"), std::string("\0E9", 3));
}

// A value too long to show whole is cut on a character boundary: the message stays valid UTF-8.
TEST(DecodeArgs, ShownValueIsCutOnACharacterBoundary) {
  const auto command = CommandSpec{"log", Runs::Task, {{"limit", ArgType::U32}}, [](const Args&) { return json_null(); }};
  for (std::size_t pad = 0; pad < 4; ++pad) {
    const std::string value = std::string(pad, 'x') + [] {
      std::string s;
      for (int i = 0; i < 40; ++i) s += "\xD0\x96";
      return s;
    }();
    auto decoded = decode_args(command, json{{"limit", value}}, no_sink());
    ASSERT_FALSE(decoded.ok());
    EXPECT_TRUE(text::is_valid_utf8(decoded.error())) << pad;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Args, DecodeTable,
    ::testing::Values(
        Case{"u32 zero", ArgType::U32, R"({"limit":0})", true, ""},
        Case{"u32 max", ArgType::U32, R"({"limit":4294967295})", true, ""},
        Case{"u32 over max", ArgType::U32, R"({"limit":4294967296})", false, "4294967296"},
        Case{"u32 negative", ArgType::U32, R"({"limit":-1})", false, "-1"},
        Case{"u32 fraction", ArgType::U32, R"({"limit":2.5})", false, "2.5"},
        Case{"u32 float form of a whole number", ArgType::U32, R"({"limit":5.0})", false, "expected"},
        Case{"u32 as string", ArgType::U32, R"({"limit":"5"})", false, "\"5\""},
        Case{"u32 missing", ArgType::U32, R"({"other":1})", false, "missing"},
        Case{"u16 max", ArgType::U16, R"({"limit":65535})", true, ""},
        Case{"u16 over max", ArgType::U16, R"({"limit":65536})", false, "65535"},
        Case{"text", ArgType::Text, R"({"limit":"x"})", true, ""},
        Case{"text null", ArgType::Text, R"({"limit":null})", false, "null"},
        Case{"text number", ArgType::Text, R"({"limit":1})", false, "expected a string"},
        Case{"bool", ArgType::Bool, R"({"limit":false})", true, ""},
        Case{"bool as number", ArgType::Bool, R"({"limit":0})", false, "true or false"},
        Case{"bool or false absent", ArgType::BoolOrFalse, R"({})", true, ""},
        Case{"bool or false null", ArgType::BoolOrFalse, R"({"limit":null})", true, ""},
        Case{"bool or false true", ArgType::BoolOrFalse, R"({"limit":true})", true, ""},
        Case{"bool or false text", ArgType::BoolOrFalse, R"({"limit":"yes"})", false, "true, false or null"},
        Case{"list", ArgType::TextList, R"({"limit":["a","b"]})", true, ""},
        Case{"empty list", ArgType::TextList, R"({"limit":[]})", true, ""},
        Case{"list with a number", ArgType::TextList, R"({"limit":["a",1]})", false, "list of strings"},
        Case{"text or null absent", ArgType::TextOrNull, R"({})", true, ""},
        Case{"text or null null", ArgType::TextOrNull, R"({"limit":null})", true, ""},
        Case{"text or null text", ArgType::TextOrNull, R"({"limit":"in"})", true, ""},
        Case{"text or null number", ArgType::TextOrNull, R"({"limit":3})", false, "string or null"},
        Case{"text with an escaped byte", ArgType::Text, R"({"limit":"caf\u0000E9"})", true, ""},
        Case{"text with a bare NUL", ArgType::Text, R"({"limit":"a\u0000"})", false, "NUL"},
        Case{"list with a bare NUL", ArgType::TextList, R"({"limit":["a","\u0000zz"]})", false, "NUL"},
        Case{"text or null with a bare NUL", ArgType::TextOrNull, R"({"limit":"\u0000"})", false, "NUL"},
        Case{"raw text keeps a NUL", ArgType::RawText, R"({"limit":"a\u0000"})", true, ""},
        Case{"raw text or null keeps NUL-separated paths", ArgType::RawTextOrNull, R"({"limit":"a\u0000ab.txt\u0000"})", true, ""},
        Case{"raw text or null number", ArgType::RawTextOrNull, R"({"limit":3})", false, "string or null"},
        Case{"channel absent is still made", ArgType::Channel, R"({})", true, ""}));

TEST(DecodeArgs, KeepsValuesAndIgnoresUnknownMembers) {
  auto command = spec_with({{"repo", ArgType::Text}, {"limit", ArgType::U32}, {"stdin", ArgType::TextOrNull},
                         {"args", ArgType::TextList}, {"staged", ArgType::Bool}});
  auto a = decode_args(command, json::parse(R"({"repo":"/r","limit":7,"args":["x"],"staged":true,"extra":{"deep":1}})"),
                       no_sink());
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->text("repo"), "/r");
  EXPECT_EQ(a->u32("limit"), 7u);
  EXPECT_FALSE(a->text_or_null("stdin").has_value());
  EXPECT_EQ(a->list("args"), std::vector<std::string>{"x"});
  EXPECT_TRUE(a->flag("staged"));
}

TEST(DecodeArgs, StdinAbsentAndNullAreTheSameCall) {
  auto command = spec_with({{"stdin", ArgType::TextOrNull}});
  auto absent = decode_args(command, json::object(), no_sink());
  auto null = decode_args(command, json::parse(R"({"stdin":null})"), no_sink());
  ASSERT_TRUE(absent.ok());
  ASSERT_TRUE(null.ok());
  EXPECT_EQ(absent->text_or_null("stdin"), null->text_or_null("stdin"));
}

TEST(DecodeArgs, RejectsArgumentsThatAreNotAnObject) {
  auto a = decode_args(spec_with({}), json::parse("[1,2]"), no_sink());
  ASSERT_FALSE(a.ok());
  EXPECT_NE(a.error().find("`log`"), std::string::npos);
}

TEST(DecodeArgs, ChannelFactoryFailureRejectsTheCall) {
  ChannelFactory refuse = [](std::string_view, const json*) -> Result<std::shared_ptr<Channel>> {
    return fail("not a channel");
  };
  auto a = decode_args(spec_with({{"progress", ArgType::Channel}}), json::object(), refuse);
  ASSERT_FALSE(a.ok());
  EXPECT_NE(a.error().find("`progress`"), std::string::npos);
  EXPECT_NE(a.error().find("not a channel"), std::string::npos);
}

}  // namespace
}  // namespace ibis::bridge
