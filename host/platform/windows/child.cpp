/*
 * Builds everything CreateProcessW needs from a ChildLaunch and starts the process. quote_argument
 * and command_line turn UTF-8 arguments into one wide command line, and environment_block merges
 * an inherited environment block with the variables to set. start_child makes only the given
 * standard handles inheritable and lists them, plus an optional pseudo-console, in a thread
 * attribute list held by AttributeList. That list must stay alive until CreateProcessW returns,
 * which it does as a local of start_child. The caller receives owning handles to the new process
 * and its first thread.
 */
#include "platform/windows/child.h"

#include <algorithm>
#include <cwchar>
#include <memory>

namespace ibis::platform::win {

// An argument with no space, tab, newline, vertical tab or quote is passed through unchanged. An
// empty argument is still quoted, because it would otherwise vanish from the line. For example,
// a"b becomes "a\"b".
std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    // Backslashes are only counted here, because how many get written depends on the character
    // that follows them.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: then each one is doubled, and the quote escaped.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes are doubled so the closing quote is not read as escaped. For example,
  // `C:\my dir\` becomes `"C:\my dir\\"`.
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out.push_back(L'"');
  return out;
}

// Arguments are joined by single spaces, each quoted only as needed; an empty list gives an empty
// line.
std::wstring command_line(const std::vector<std::string>& args) {
  std::wstring line;
  for (const auto& a : args) {
    if (!line.empty()) line.push_back(L' ');
    line += quote_argument(widen(a));
  }
  return line;
}

namespace {

// An entry with no '=' after its first character is all name, since substr with npos takes the
// rest.
std::wstring_view name_of(std::wstring_view entry) {
  // A leading '=' belongs to the name (the per-drive folders "=C:=C:\x").
  const auto eq = entry.find(L'=', 1);
  return entry.substr(0, eq);
}

// Ordinal comparison with case ignored (TRUE), so Path and PATH are the same variable, and no
// locale rules apply.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

std::wstring environment_block(std::wstring_view inherited, const EnvVars& set) {
  std::vector<std::pair<std::wstring, std::wstring>> wide;
  wide.reserve(set.size());
  for (const auto& [k, v] : set) wide.emplace_back(widen(k), widen(v));
  std::wstring block;
  // The walk stops at the first empty entry, which is the block's closing NUL, or when no NUL is
  // left. So a view that lacks the final terminator still yields its last entry.
  while (!inherited.empty() && inherited.front() != L'\0') {
    const auto end = inherited.find(L'\0');
    const std::wstring_view entry = inherited.substr(0, end);
    bool overridden = false;
    for (const auto& [k, v] : wide)
      if (same_name(name_of(entry), k)) overridden = true;
    if (!overridden) {
      block.append(entry);
      block.push_back(L'\0');
    }
    if (end == std::wstring_view::npos) break;
    inherited.remove_prefix(end + 1);
  }
  // An entry is written only if no later entry in `set` has the same name, so the last value wins
  // at the last one's place. For example, {A=1, B=2, a=3} writes B=2 then a=3.
  for (std::size_t i = 0; i < wide.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < wide.size(); ++j)
      if (same_name(wide[j].first, wide[i].first)) later = true;
    if (later) continue;
    block += wide[i].first + L"=" + wide[i].second;
    block.push_back(L'\0');
  }
  // With no entries at all, the block is one empty entry plus the terminator, two NULs in all.
  // Otherwise the last entry's NUL and this one end the block.
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

std::wstring environment_block(const EnvVars& set) {
  struct Free {
    void operator()(wchar_t* p) const { ::FreeEnvironmentStringsW(p); }
  };
  // The deleter frees the system's block on every return path, including after environment_block
  // throws.
  std::unique_ptr<wchar_t, Free> strings(::GetEnvironmentStringsW());
  std::wstring_view inherited;
  if (strings) {
    const wchar_t* p = strings.get();
    while (*p) p += std::wcslen(p) + 1;
    inherited = std::wstring_view(strings.get(), static_cast<std::size_t>(p - strings.get()) + 1);
  }
  return environment_block(inherited, set);
}

// The inheritable security attributes let the handle be passed to start_child as a standard
// handle. Sharing read and write keeps other openers of NUL from being refused.
Result<Fd> open_null_device(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Fd null(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!null.valid()) return last_error();
  return null;
}

namespace {

// Owns an initialised attribute list.
class AttributeList {
 public:
  // The first call, with no list, only reports the size needed for `count` attributes. The second
  // call initialises the list in that storage. On failure list_ stays null, which callers see
  // through get() and the destructor skips.
  explicit AttributeList(DWORD count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list_, count, 0, &size)) list_ = nullptr;
  }
  ~AttributeList() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Result<Started> start_child(const ChildLaunch& launch) {
  // Only the standard handles are inherited, each once, and they must be inheritable to be listed.
  std::vector<HANDLE> inherit;
  // Null handles are skipped, and a handle used for both output and error is listed once. The
  // inherit flag set here stays on the caller's handle after the call.
  for (HANDLE h : {launch.std_in, launch.std_out, launch.std_err}) {
    if (!h || std::find(inherit.begin(), inherit.end(), h) != inherit.end()) continue;
    if (!::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return last_error();
    inherit.push_back(h);
  }

  // Two slots: one for the handle list and one for the pseudo-console, each filled only when
  // present.
  AttributeList attributes(2);
  if (!attributes.get()) return last_error();
  if (!inherit.empty() && !::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                       inherit.data(), inherit.size() * sizeof(HANDLE), nullptr,
                                                       nullptr))
    return last_error();
  if (launch.pseudo_console &&
      !::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, launch.pseudo_console,
                                   sizeof(HPCON), nullptr, nullptr))
    return last_error();

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.lpAttributeList = attributes.get();
  // Always our own standard handles, so the child never gets a copy of the host's; none at all
  // leaves a pseudo-console's child on the console.
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = launch.std_in;
  info.StartupInfo.hStdOutput = launch.std_out;
  info.StartupInfo.hStdError = launch.std_err;

  std::wstring line = command_line(launch.args);
  // A caller-supplied base block is merged over in place of this process's environment.
  std::wstring env = launch.base_environment ? environment_block(*launch.base_environment, launch.env)
                                             : environment_block(launch.env);
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  // Without a pseudo-console, a console program gets no console window. A pseudo-console child
  // needs its console, so the flag is left off for it.
  if (!launch.pseudo_console) flags |= CREATE_NO_WINDOW;
  if (launch.detached) flags |= CREATE_NEW_PROCESS_GROUP;
  if (launch.suspended) flags |= CREATE_SUSPENDED;
  const std::wstring folder = launch.folder ? launch.folder->wstring() : std::wstring();

  PROCESS_INFORMATION process{};
  // Handles are inherited only when some are listed, and then only those in the list. The command
  // line is passed as a writable buffer, which CreateProcessW may modify. The environment is wide,
  // matching CREATE_UNICODE_ENVIRONMENT.
  if (!::CreateProcessW(launch.program.c_str(), line.data(), nullptr, nullptr, inherit.empty() ? FALSE : TRUE, flags,
                        env.data(), launch.folder ? folder.c_str() : nullptr, &info.StartupInfo, &process))
    return last_error();
  // Set after the start (wine ignores the class among the creation flags); a moment at normal
  // priority changes nothing that matters, and a refusal is not worth failing for.
  if (launch.low_priority) ::SetPriorityClass(process.hProcess, BELOW_NORMAL_PRIORITY_CLASS);
  // Both handles are owned by the result; the thread handle is what a suspended start is resumed
  // through.
  return Started{Fd(process.hProcess), Fd(process.hThread)};
}

}  // namespace ibis::platform::win
