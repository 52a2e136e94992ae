#include "shell/envelope.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ibis::shell {
namespace {

TEST(Envelope, WritesChannelMessagesEndsAndEvents) {
  EXPECT_EQ(channel_message(7, 0, "\"Counting objects: 12%\""), R"({"c":7,"i":0,"m":"Counting objects: 12%"})");
  EXPECT_EQ(channel_end(7, 12), R"({"c":7,"e":12})");
  EXPECT_EQ(event_envelope("drop", R"(["/a"])"), R"({"ev":"drop","v":["/a"]})");
  EXPECT_EQ(socket_envelope(3), R"({"socket":3})");
}

TEST(Envelope, DeliversABatchAsAStringThePageParses) {
  EXPECT_EQ(deliver_script(R"([{"c":7,"i":0,"m":[27,91,109]}])"),
            R"(return window.__ibisDeliver&&window.__ibisDeliver(JSON.parse('[{"c":7,"i":0,"m":[27,91,109]}]')))");
  // Quotes, backslashes (JSON's own escapes), line ends and the two separators stay inside the string.
  EXPECT_EQ(deliver_script("[\"it's \\\"x\\\" a\\nb\",\n\"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA7\"]"),
            "return window.__ibisDeliver&&window.__ibisDeliver(JSON.parse('[\"it\\'s \\\\\"x\\\\\" a\\\\nb\",\\n\"\\u2028\\u2029\xE2\x80\xA7\"]'))");
}

TEST(Envelope, ReplyCarriesResultOrFailureAndTheCounts) {
  EXPECT_EQ(reply_text(std::string(R"({"a":1})"), R"({"7":2})"), R"([1,{"a":1},{"7":2}])");
  EXPECT_EQ(reply_text(fail("fatal: \"x\"\nnext"), ""), R"([0,"fatal: \"x\"\nnext",{}])");
  // The reply is JSON the page can parse as a whole.
  const auto parsed = nlohmann::json::parse(reply_text(fail("bad \xff byte"), "{}"));
  EXPECT_EQ(parsed[0], 0);
  EXPECT_EQ(parsed[1], "bad \xef\xbf\xbd byte");
}

TEST(Envelope, ChannelIdComesOnlyFromTheWireForm) {
  EXPECT_EQ(channel_id(nlohmann::json::parse(R"({"__channel__":5})")), 5u);
  EXPECT_FALSE(channel_id(nlohmann::json::parse(R"({"__channel__":-5})")));
  EXPECT_FALSE(channel_id(nlohmann::json::parse(R"({"__channel__":"5"})")));
  EXPECT_FALSE(channel_id(nlohmann::json::parse(R"({"__channel__":1.5})")));
  EXPECT_FALSE(channel_id(nlohmann::json::parse(R"(5)")));
  EXPECT_FALSE(channel_id(nlohmann::json::parse(R"({})")));
}

TEST(Envelope, CountsFollowWhatEachChannelSent) {
  CallChannels channels;
  auto a = std::make_shared<bridge::Channel>(nullptr);
  auto b = std::make_shared<bridge::Channel>(nullptr);
  channels.add(3, a);
  channels.add(9, b);
  a->send_string("x");
  a->send_string("y");
  EXPECT_EQ(channels.counts_json(), R"({"3":2,"9":0})");
  EXPECT_EQ(CallChannels().counts_json(), "{}");
}

TEST(PageRequest, ParsesCallsAndShellOperations) {
  auto call = parse_page_request(R"({"call":"log","args":{"repo":"/r","limit":5}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_FALSE(call->shell);
  EXPECT_EQ(call->name, "log");
  EXPECT_EQ((*call->args)["limit"], 5);

  auto shell = parse_page_request(R"({"shell":"version"})");
  ASSERT_TRUE(shell) << shell.error();
  EXPECT_TRUE(shell->shell);
  EXPECT_TRUE(shell->args->is_object());
}

TEST(PageRequest, RejectsWhatIsNotARequest) {
  for (const char* text : {"", "[]", "{}", R"({"call":5})", R"({"call":"log","args":[1]})", "{\"call\":"}) {
    EXPECT_FALSE(parse_page_request(text)) << text;
  }
}

TEST(DroppedUris, BecomeLocalPaths) {
  const std::vector<std::string> uris = {
      "file:///home/ada/My%20Repo/",  "file://localhost/srv/git/x", "https://example.com/a",
      "file:///tmp/%D1%80%D0%B5%D0%BF%D0%BE\r", "file:///bad%zz", "file:///nul%00byte", "file:///",
  };
  EXPECT_EQ(paths_from_uris(uris),
            (std::vector<std::string>{"/home/ada/My Repo", "/srv/git/x", "/tmp/репо", "/"}));
}

}  // namespace
}  // namespace ibis::shell
