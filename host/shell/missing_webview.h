#pragma once
// What the user is told when the window cannot be shown because GTK or WebKitGTK cannot start.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ibis::shell {

inline constexpr const char* kWebKitPage = "https://webkitgtk.org/";

// Russian when the locale that governs messages (LC_ALL, else LC_MESSAGES, else LANG; the first
// one set and non-empty) starts with "ru".
bool prefers_russian(std::optional<std::string_view> lc_all, std::optional<std::string_view> lc_messages,
                     std::optional<std::string_view> lang);
bool prefers_russian_from_environment();

// The dialog text. `ask` adds the closing question of the dialog (not printed on the terminal).
std::string missing_webview_text(bool russian, bool ask);

// Without a display (`gtk_ok` false): the text on standard error, with a hint at browser mode.
// With one: a message dialog with Yes and No; Yes opens the page through `open_url`.
// Returns the exit code (always non-zero).
int report_missing_webview(bool gtk_ok, const std::function<void(const std::string&)>& open_url);

}  // namespace ibis::shell
