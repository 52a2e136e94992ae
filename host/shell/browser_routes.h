#pragma once
// Browser mode's decisions about one request, made from its method, path and headers alone (before
// any body is read) and shared by both servers: libsoup's on Linux and the socket server elsewhere.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "shell/assets.h"

namespace ibis::shell::browser {

inline constexpr std::string_view kTokenHeader = "X-Ibis-Token";
inline constexpr std::string_view kSocketHeader = "X-Ibis-Socket";
inline constexpr std::string_view kChannelsHeader = "X-Ibis-Channels";
inline constexpr std::string_view kSocketPath = "/ws";

// Arguments are small JSON; the largest are patches of a diff, which the host cuts at 4 MiB.
inline constexpr std::uint64_t kBodyLimit = std::uint64_t{32} << 20;

// Sent with every answer.
inline constexpr std::pair<std::string_view, std::string_view> kCommonHeaders[] = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
};

struct Refusal {
  int status;
  std::string_view text;  // the plain-text body
};

struct RequestFacts {
  std::string_view method;
  std::string_view path;  // without the query
  std::optional<std::string_view> host;          // the Host header
  std::optional<std::string_view> token_header;  // X-Ibis-Token (commands)
  std::optional<std::string_view> token_query;   // ?token= (the WebSocket; browsers cannot set its headers)
};

struct Route {
  enum class Kind { Refuse, Call, Shell, File, Socket };
  Kind kind = Kind::Refuse;
  Refusal refusal{403, "Forbidden"};    // Refuse
  std::string name;                     // Call, Shell: the command or window operation
  const EmbeddedFile* file = nullptr;   // File
  bool head = false;                    // File: headers only
};

// Requests must be addressed to 127.0.0.1 or localhost with the bound port; commands and the
// WebSocket need the per-run token. No CORS headers anywhere: another site's page can neither send
// the token header nor read answers.
Route route(const RequestFacts& request, std::string_view token, std::uint16_t port);

// A body of unknown length (chunked) or over the limit is refused from the headers alone.
// `length`: the announced Content-Length, nothing when the length is not known up front.
std::optional<Refusal> body_refusal(std::optional<std::uint64_t> length);

// The headers a page's file is served with (after the common ones); `host` is the checked Host.
std::pair<std::string, std::string> file_csp_header(std::string_view host);
inline constexpr std::pair<std::string_view, std::string_view> kFrameHeader = {"X-Frame-Options", "DENY"};

// A call's body: a JSON object (empty means {}); the failure is answered with 400.
Result<nlohmann::json> call_arguments(std::string_view body);

// The page's WebSocket named by a call (X-Ibis-Socket); 0, which names none, when absent or garbled.
std::uint64_t socket_of(std::optional<std::string_view> header);

}  // namespace ibis::shell::browser
