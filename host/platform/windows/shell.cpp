/*
 * Picks the terminal's shell and reads the environment from the registry. choose_shell tries the
 * bash near the first git.exe on PATH, then Git's bash under the program folder, then PowerShell
 * through the system's search. Either bash comes with login arguments and CHERE_INVOKING.
 * registry_environment reads the machine's environment key and then the user's, expands
 * REG_EXPAND_SZ values, and joins every PATH value into one entry placed last.
 */
#include "platform/windows/shell.h"

#include <filesystem>

#include "base/path.h"

namespace ibis::platform::win {

namespace {

namespace fs = std::filesystem;

bool is_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<fs::path> bash_of_git_on_path(std::wstring_view path) {
  while (true) {
    const auto semicolon = path.find(L';');
    std::wstring_view dir = path.substr(0, semicolon);
    // A quoted entry such as "C:\Git\cmd" has its quotes stripped before use.
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    // Empty entries, such as those from ";;", are skipped.
    if (!dir.empty() && is_file(fs::path(dir) / L"git.exe")) {
      // Only this first Git is looked at.
      for (fs::path level = fs::path(dir);; level = level.parent_path()) {
        for (const wchar_t* rel : {L"bin\\bash.exe", L"usr\\bin\\bash.exe"})
          if (is_file(level / rel)) return level / rel;
        // The walk stops at the root, whose parent is itself, or at a relative path whose parent
        // becomes empty.
        if (level == level.parent_path() || level.parent_path().empty()) return std::nullopt;
      }
    }
    if (semicolon == std::wstring_view::npos) return std::nullopt;
    path.remove_prefix(semicolon + 1);
  }
}

ShellCommand bash(const fs::path& program) {
  return ShellCommand{path_text(program), {path_text(program), "--login", "-i"}, {{"CHERE_INVOKING", "1"}}};
}

}  // namespace

ShellCommand choose_shell(const std::optional<std::wstring>& path, const std::optional<std::wstring>& program_files) {
  if (path)
    if (auto found = bash_of_git_on_path(*path)) return bash(*found);
  if (program_files) {
    const fs::path candidate = fs::path(*program_files) / L"Git" / L"bin" / L"bash.exe";
    if (is_file(candidate)) return bash(candidate);
  }
  wchar_t found[MAX_PATH + 1];
  const DWORD n = ::SearchPathW(nullptr, L"powershell.exe", nullptr, MAX_PATH + 1, found, nullptr);
  // SearchPathW returns the length without the null. When the buffer is too small it returns the
  // size needed, which is larger than MAX_PATH, and the bare name is used instead.
  const std::string program = n > 0 && n <= MAX_PATH ? narrow(std::wstring_view(found, n)) : "powershell.exe";
  return ShellCommand{program, {"powershell.exe"}, {}};
}

namespace {

struct Variable {
  std::wstring name;
  std::wstring value;
};

std::wstring expand(const std::wstring& value) {
  const DWORD n = ::ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
  // n counts the terminating null. Zero means failure, in which case the unexpanded text is kept.
  if (n == 0) return value;
  std::wstring out(n, L'\0');
  const DWORD m = ::ExpandEnvironmentStringsW(value.c_str(), out.data(), n);
  if (m == 0 || m > n) return value;
  // m also counts the null, so the string is cut one unit short of m.
  out.resize(m - 1);
  return out;
}

std::vector<Variable> read_key(HKEY root, const wchar_t* subkey) {
  std::vector<Variable> out;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    // Large enough for the longest registry value name.
    wchar_t name[16384];
    DWORD name_size = 16384;
    DWORD type = 0;
    DWORD data_size = 0;
    // This first call only learns the type and the data size. Running out of values, or any error,
    // ends the loop.
    if (::RegEnumValueW(key, i, name, &name_size, nullptr, &type, nullptr, &data_size) != ERROR_SUCCESS) break;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    // One unit of room beyond the reported size.
    std::wstring data(data_size / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    // The first call overwrote name_size with the name's length, so it is reset before asking
    // again.
    name_size = 16384;
    if (::RegEnumValueW(key, i, name, &name_size, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
      continue;
    data.resize(size / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    out.push_back({std::wstring(name, name_size), type == REG_EXPAND_SZ ? expand(data) : data});
  }
  ::RegCloseKey(key);
  return out;
}

bool is_path(const std::wstring& name) {
  // The comparison ignores case, so "Path" also counts.
  return ::CompareStringOrdinal(name.c_str(), -1, L"PATH", -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

EnvVars registry_environment() {
  const auto machine = read_key(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
  const auto user = read_key(HKEY_CURRENT_USER, L"Environment");
  EnvVars out;
  std::wstring path;
  for (const auto* list : {&machine, &user}) {
    for (const auto& v : *list) {
      if (is_path(v.name)) {
        // A semicolon goes only between non-empty parts. Machine "A" and user "B" give "A;B", and
        // an empty user value leaves "A".
        if (!path.empty() && !v.value.empty()) path += L';';
        path += v.value;
        continue;
      }
      out.emplace_back(narrow(v.name), narrow(v.value));
    }
  }
  if (!path.empty()) out.emplace_back("PATH", narrow(path));
  return out;
}

}  // namespace ibis::platform::win
