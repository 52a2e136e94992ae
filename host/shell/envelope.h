#pragma once
// What travels from the host to the page besides command results, as small JSON objects:
//   {"c":7,"i":0,"m":<message>}   message number i of channel 7
//   {"c":7,"e":12}                channel 7 ended after 12 messages
//   {"ev":"focus","v":true}       a window event
//   {"socket":3}                  browser mode: the id of the page's WebSocket
// and the reply to one call: [1,<result>,{"7":12}] or [0,"failure text",{"7":12}], where the last
// member counts the messages each channel of the call sent, so the page can wait for all of them.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.h"
#include "base/result.h"

namespace ibis::shell {

std::string channel_message(std::uint64_t channel, std::uint64_t index, std::string_view json);
std::string channel_end(std::uint64_t channel, std::uint64_t count);
std::string event_envelope(std::string_view name, std::string_view json);
std::string socket_envelope(std::uint64_t socket);

// The channel id of a channel argument as the page sends it ({"__channel__": 7}); nothing for any
// other value.
std::optional<std::uint64_t> channel_id(const nlohmann::json& value);

// The channels one call made, so the reply can tell how many messages each of them sent.
class CallChannels {
 public:
  void add(std::uint64_t id, std::shared_ptr<bridge::Channel> channel);
  std::string counts_json() const;  // {"7":12,...}

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<bridge::Channel>>> channels_;
};

// The function body that hands a batch of envelopes (a JSON array) to the page's
// window.__ibisDeliver and returns what it returns (a promise while the page catches up). The
// batch travels as a string the page parses: written out as a script literal, a large batch (a
// terminal's output is arrays of numbers) takes the page's script engine much longer.
std::string deliver_script(std::string_view batch_json);

// The page's reply text for a call result.
std::string reply_text(const Result<std::string>& result, std::string_view counts_json);

// A parsed request from the page: {"call": name, "args": {...}} or {"shell": op, "args": {...}}.
struct PageRequest {
  bool shell = false;
  std::string name;
  std::shared_ptr<nlohmann::json> args;  // always an object
};
Result<PageRequest> parse_page_request(std::string_view text);

// Local paths from a text/uri-list drop: file: URIs only, percent-decoded; others are skipped.
std::vector<std::string> paths_from_uris(const std::vector<std::string>& uris);

}  // namespace ibis::shell
