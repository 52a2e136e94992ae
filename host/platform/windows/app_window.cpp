#include "platform/windows/app_window.h"

#include <cstdio>
#include <fstream>

#include "base/path.h"
#include "platform/windows/child.h"

namespace ibis::platform::win {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::wstring> default_value(HKEY root, const std::wstring& subkey) {
  DWORD size = 0;
  if (::RegGetValueW(root, subkey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(root, subkey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

}  // namespace

std::optional<fs::path> app_path(std::wstring_view app_paths, std::wstring_view exe_name) {
  const std::wstring subkey = std::wstring(app_paths) + L"\\" + std::wstring(exe_name);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    auto value = default_value(root, subkey);
    if (!value) continue;
    std::wstring_view text = *value;
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
    if (!text.empty() && is_file(fs::path(text))) return fs::path(text);
  }
  return std::nullopt;
}

Browser choose_browser(const std::optional<std::wstring>& chosen, std::wstring_view app_paths) {
  if (chosen && !chosen->empty()) return Browser{fs::path(*chosen)};
  for (const wchar_t* name : {L"msedge.exe", L"chrome.exe"})
    if (auto found = app_path(app_paths, name)) return Browser{std::move(*found)};
  return Browser{};
}

std::vector<std::string> app_window_arguments(const std::string& url, const fs::path& profile,
                                              std::optional<std::pair<int, int>> first_size) {
  // Its own profile: the page never joins the user's browsing session, and its address (with the
  // token) never lands in their history.
  std::vector<std::string> args = {"--app=" + url, "--user-data-dir=" + path_text(profile), "--no-first-run",
                                   "--no-default-browser-check"};
  if (first_size)
    args.push_back("--window-size=" + std::to_string(first_size->first) + "," + std::to_string(first_size->second));
  return args;
}

void report_start_failure(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  DWORD processes[2];
  const DWORD sharing = ::GetConsoleProcessList(processes, 2);
  if (sharing > 1) return;
  const std::wstring wide = widen(text);
  std::wstring file;
  if (get_env(widen(kErrorBoxFileVariable).c_str(), file) && !file.empty()) {
    std::ofstream(fs::path(file), std::ios::binary | std::ios::trunc) << text;
    return;
  }
  ::MessageBoxW(nullptr, wide.c_str(), L"Ibis Git", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::optional<fs::path> local_data_folder() {
  std::wstring base;
  if (!get_env(L"LOCALAPPDATA", base) || base.empty()) return std::nullopt;
  return fs::path(base) / L"Ibis Git";
}

Result<AppWindow> AppWindow::open(const fs::path& program, const std::vector<std::string>& args) {
  AppWindow window;
  window.job_.reset(::CreateJobObjectW(nullptr, nullptr));
  if (!window.job_.valid()) return last_error();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(window.job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return last_error();

  ChildLaunch how;
  how.program = program;
  how.args.push_back(path_text(program));
  how.args.insert(how.args.end(), args.begin(), args.end());
  // Into the job before it can start anything of its own.
  how.suspended = true;
  auto started = start_child(how);
  if (!started) return started.failure();
  if (!::AssignProcessToJobObject(window.job_.get(), started->process.get())) {
    auto failure = last_error();
    ::TerminateProcess(started->process.get(), 1);
    return failure;
  }
  if (::ResumeThread(started->thread.get()) == static_cast<DWORD>(-1)) return last_error();  // the job ends it
  return window;
}

bool AppWindow::ended() const {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!::QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr))
    return true;
  return info.ActiveProcesses == 0;
}

void AppWindow::close() { ::TerminateJobObject(job_.get(), 0); }

void AppWindow::bring_forward() const {
  struct Ids {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[63];
  } ids{};
  ids.list.NumberOfAssignedProcesses = 64;
  if (!::QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) return;
  struct Search {
    const Ids* ids;
    HWND found = nullptr;
  } search{&ids};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (!::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER)) return TRUE;
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        for (DWORD i = 0; i < s->ids->list.NumberOfProcessIdsInList; ++i) {
          const ULONG_PTR id = i == 0 ? s->ids->list.ProcessIdList[0] : s->ids->more[i - 1];
          if (id == pid) {
            s->found = window;
            return FALSE;
          }
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (!search.found) return;
  if (::IsIconic(search.found)) ::ShowWindow(search.found, SW_RESTORE);
  ::SetForegroundWindow(search.found);
}

}  // namespace ibis::platform::win
