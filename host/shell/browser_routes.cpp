#include "shell/browser_routes.h"

#include <nlohmann/json.hpp>

#include "base/parse.h"
#include "shell/security.h"

namespace ibis::shell::browser {

namespace {

constexpr std::string_view kCallPrefix = "/api/call/";
constexpr std::string_view kShellPrefix = "/api/shell/";

Route refuse(int status, std::string_view text) {
  Route r;
  r.refusal = {status, text};
  return r;
}

bool token_ok(std::optional<std::string_view> presented, std::string_view token) {
  return presented && token_matches(*presented, token);
}

}  // namespace

Route route(const RequestFacts& request, std::string_view token, std::uint16_t port) {
  if (!request.host || !host_allowed(*request.host, port)) return refuse(403, "Forbidden");
  const std::string_view p = request.path.empty() ? std::string_view("/") : request.path;
  const bool call = p.starts_with(kCallPrefix);
  if (call || p.starts_with(kShellPrefix)) {
    if (request.method != "POST") return refuse(405, "Method not allowed");
    if (!token_ok(request.token_header, token)) return refuse(403, "Forbidden");
    Route r;
    r.kind = call ? Route::Kind::Call : Route::Kind::Shell;
    r.name = std::string(p.substr(call ? kCallPrefix.size() : kShellPrefix.size()));
    return r;
  }
  if (p == kSocketPath) {
    if (!token_ok(request.token_query, token)) return refuse(403, "Forbidden");
    Route r;
    r.kind = Route::Kind::Socket;
    return r;
  }
  if (request.method != "GET" && request.method != "HEAD") return refuse(405, "Method not allowed");
  Route r;
  r.file = find_embedded(p);
  if (!r.file) return refuse(404, "Not found");
  r.kind = Route::Kind::File;
  r.head = request.method == "HEAD";
  return r;
}

std::optional<Refusal> body_refusal(std::optional<std::uint64_t> length) {
  if (!length) return Refusal{411, "The request has no length"};
  if (*length > kBodyLimit) return Refusal{413, "The request is too large"};
  return std::nullopt;
}

std::pair<std::string, std::string> file_csp_header(std::string_view host) {
  return {"Content-Security-Policy", browser_csp(host)};
}

Result<nlohmann::json> call_arguments(std::string_view body) {
  nlohmann::json args = body.empty() ? nlohmann::json::object() : nlohmann::json::parse(body, nullptr, false);
  if (args.is_discarded() || !args.is_object()) return fail("The arguments are not a JSON object");
  return args;
}

std::uint64_t socket_of(std::optional<std::string_view> header) {
  if (!header) return 0;
  return parse::parse_u64(*header).value_or(0);
}

}  // namespace ibis::shell::browser
