#pragma once
// Byte-to-text helpers. git output is bytes; everything the UI sees is valid UTF-8, with invalid
// sequences replaced by U+FFFD.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ibis::text {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

bool is_valid_utf8(std::string_view s);

// UTF-8 decoding with each invalid sequence replaced by U+FFFD; never fails.
std::string lossy_utf8(std::string_view bytes);

// Removes Unicode white space (space, tab, CR, LF, NBSP, the U+2000 spaces, ...) at both ends.
// Works on bytes: invalid sequences are never white space.
std::string_view trim(std::string_view s);

// Appends `bytes` as a JSON string literal (quotes included), decoding leniently.
void append_json_string(std::string& out, std::string_view bytes);

std::string json_string(std::string_view bytes);

// %XX escapes (either case) turned back into their bytes, and '+' into a space when asked (form
// encoding); nothing when an escape is cut short or not hexadecimal.
std::optional<std::string> percent_decode(std::string_view s, bool plus_is_space = false);
// Bytes that must come back unchanged, such as file and folder names, as text for the page: valid
// UTF-8 stays as it is, while each byte of an invalid sequence, and NUL itself, becomes NUL followed
// by the byte's two upper-case hexadecimal digits ("caf\xE9" -> "caf\0E9"). No path and no
// argument can hold a NUL, so the form is unambiguous, and plain text is its own escaped form.
std::string escape_bytes(std::string_view bytes);
// The original bytes; nothing when a NUL is not followed by two hexadecimal digits.
std::optional<std::string> unescape_bytes(std::string_view text);
// Appends the JSON string literal (quotes included) of escape_bytes(bytes).
void append_json_bytes(std::string& out, std::string_view bytes);

// Each byte as two lower-case hexadecimal digits.
std::string hex(std::string_view bytes);

}  // namespace ibis::text
