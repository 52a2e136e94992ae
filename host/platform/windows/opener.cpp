#include "platform/opener.h"

// <windows.h> before the other system headers, which need its types.
#include "platform/windows/win.h"

#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <optional>

#include "base/path.h"
#include "base/text.h"

namespace ibis::platform {

namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// file:///C:/a%20b -> C:/a b (percent-decoded, UTF-8); nothing for another host or a bad escape.
std::optional<std::string> file_url_path(std::string_view url) {
  std::string_view rest = url.substr(7);  // after "file://"
  if (!rest.empty() && rest.front() != '/') {
    if (!starts_with_ci(rest, "localhost/")) return std::nullopt;
    rest.remove_prefix(9);
  }
  if (rest.size() >= 3 && rest[0] == '/' && rest[2] == ':') rest.remove_prefix(1);  // /C:/x
  return text::percent_decode(rest);
}

Result<void> shell_open(const wchar_t* verb, const std::wstring& target, const wchar_t* parameters = nullptr) {
  SHELLEXECUTEINFOW info{};
  info.lpParameters = parameters;
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return win::last_error();
  return {};
}

}  // namespace

// Web pages go to the default browser and folders (file:// URLs or absolute paths) to the file
// manager. Nothing else: handed a file, the shell would run it when it is a program.
Result<void> open_url(const std::string& url) {
  if (starts_with_ci(url, "https://") || starts_with_ci(url, "http://")) return shell_open(L"open", win::widen(url));
  const bool absolute_path = (url.size() >= 3 && std::isalpha(static_cast<unsigned char>(url[0])) && url[1] == ':' &&
                              (url[2] == '/' || url[2] == '\\')) ||
                             url.starts_with("\\\\");
  if (starts_with_ci(url, "file://") || absolute_path) {
    const auto path = absolute_path ? std::optional<std::string>(url) : file_url_path(url);
    if (!path) return fail("Cannot open " + url);
    const std::filesystem::path folder = utf8_path(*path);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win::last_error();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail("Only folders are opened: " + *path);
    return shell_open(L"explore", folder.wstring());
  }
  return fail("Cannot open " + url);
}

// Opening a program "with its default program" would run it: those are refused, the rest go to
// the program registered for their type; `reveal` selects the item in Explorer.
Result<void> open_item(const std::filesystem::path& item, bool reveal) {
  const std::wstring target = item.wstring();
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win::last_error();
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (reveal) {
    const std::wstring parameters = L"/select,\"" + target + L"\"";
    return shell_open(L"open", L"explorer.exe", parameters.c_str());
  }
  if (folder) return shell_open(L"explore", target);
  std::wstring extension = item.extension().wstring();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](wchar_t c) { return std::towlower(c); });
  static const wchar_t* const kRuns[] = {L".exe", L".com", L".bat", L".cmd", L".msi", L".msp", L".scr", L".pif",
                                         L".cpl", L".lnk", L".url", L".ps1", L".vbs", L".vbe", L".js", L".jse",
                                         L".wsf", L".wsh", L".hta", L".reg", L".jar", L".appref-ms", L""};
  for (const auto* run : kRuns)
    if (extension == run) return fail("Programs and scripts are not opened: " + path_text(item));
  return shell_open(L"open", target);
}

}  // namespace ibis::platform
