#include "shell/http_wire.h"

#include <array>

#include "base/parse.h"
#include "base/text.h"

namespace ibis::shell::http {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// RFC 9110 token characters: what a method and a header name may hold.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool is_field_value(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_ignoring_case(key, name)) return std::string_view(value);
  return std::nullopt;
}

std::optional<std::string> Request::path() const {
  return text::percent_decode(std::string_view(target).substr(0, target.find('?')), false);
}

std::optional<std::string> Request::query(std::string_view name) const {
  const auto mark = target.find('?');
  if (mark == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(mark + 1);
  while (!rest.empty()) {
    const std::string_view pair = parse::next_field(rest, '&');
    const auto equals = pair.find('=');
    const auto key = text::percent_decode(pair.substr(0, equals), true);
    if (!key || *key != name) continue;
    return text::percent_decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
  }
  return std::nullopt;
}

bool Request::header_has_token(std::string_view name, std::string_view token) const {
  for (const auto& [key, value] : headers) {
    if (!same_ignoring_case(key, name)) continue;
    std::string_view rest = value;
    while (!rest.empty())
      if (same_ignoring_case(trim_spaces(parse::next_field(rest, ',')), token)) return true;
  }
  return false;
}

Head parse_head(std::string_view bytes) {
  Head head;
  const auto end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    head.status = bytes.size() > kMaxHead ? Head::Status::TooLarge : Head::Status::Incomplete;
    return head;
  }
  if (end + 4 > kMaxHead) {
    head.status = Head::Status::TooLarge;
    return head;
  }
  head.status = Head::Status::Bad;
  std::string_view rest = bytes.substr(0, end + 2);
  const auto next_line = [&rest]() -> std::optional<std::string_view> {
    const auto crlf = rest.find("\r\n");
    if (crlf == std::string_view::npos) return std::nullopt;
    const auto line = rest.substr(0, crlf);
    rest.remove_prefix(crlf + 2);
    return line;
  };

  const auto request_line = next_line();
  std::array<std::string_view, 3> parts;
  if (!request_line || !parse::split_exact(*request_line, ' ', parts)) return head;
  if (!is_token(parts[0]) || parts[1].empty() || parts[1].front() != '/' || !is_field_value(parts[1]) ||
      parts[1].find(' ') != std::string_view::npos)
    return head;
  if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") return head;
  head.request.method = std::string(parts[0]);
  head.request.target = std::string(parts[1]);

  while (const auto line = next_line()) {
    if (line->empty()) break;
    // Line folding (a line starting with white space) is obsolete and a smuggling tool.
    const auto colon = line->find(':');
    if (colon == std::string_view::npos) return head;
    const auto name = line->substr(0, colon);
    const auto value = trim_spaces(line->substr(colon + 1));
    if (!is_token(name) || !is_field_value(value)) return head;
    head.request.headers.emplace_back(std::string(name), std::string(value));
  }
  // Every HTTP/1.1 request names its host; the Host check depends on it.
  if (parts[2] == "HTTP/1.1" && !head.request.header("Host")) return head;
  head.status = Head::Status::Complete;
  head.size = end + 4;
  return head;
}

BodyLength body_length(const Request& request) {
  BodyLength out;
  bool has_length = false;
  for (const auto& [key, value] : request.headers) {
    if (same_ignoring_case(key, "Transfer-Encoding")) {
      out.kind = BodyLength::Kind::Chunked;  // any transfer coding: the size is unknown up front
      continue;
    }
    if (!same_ignoring_case(key, "Content-Length")) continue;
    const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    const auto n = digits ? parse::parse_u64(value) : std::nullopt;
    // Two different lengths: which one a proxy in front used is unknown.
    if (!n || (has_length && *n != out.length)) return {BodyLength::Kind::Bad, 0};
    has_length = true;
    out.length = *n;
  }
  if (out.kind == BodyLength::Kind::Chunked) return has_length ? BodyLength{BodyLength::Kind::Bad, 0} : out;
  if (has_length) out.kind = BodyLength::Kind::Length;
  return out;
}

std::string_view reason(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

std::string response_head(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::optional<std::uint64_t> content_length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
  out += reason(status);
  out += "\r\n";
  for (const auto& [name, value] : headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  if (content_length) out += "Content-Length: " + std::to_string(*content_length) + "\r\n";
  out += "\r\n";
  return out;
}

}  // namespace ibis::shell::http
