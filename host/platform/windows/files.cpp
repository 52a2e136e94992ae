/*
 * File helpers on Win32. read_file reads a whole file and treats a missing one as no value;
 * append_file appends. FileWriter writes, then flushes and closes before anything uses the file.
 * make_private_folder makes a folder that only the current user can use, and is_executable_file
 * tests whether a non-folder exists at a path. All writes go through write_fully, and the private
 * folder uses user_sid both to build its rights and to check its owner.
 */
#include "platform/files.h"

// <windows.h> before the other system headers, which need its types.
#include "platform/windows/win.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>

#include "base/path.h"

namespace ibis::platform {

namespace {

// WriteFile may write fewer bytes than asked, so the loop resumes after what was written. Each
// call is capped at 1 GiB so its size fits a DWORD.
Result<void> write_fully(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(file, bytes.data(), want, &n, nullptr)) return win::last_error();
    bytes.remove_prefix(n);
  }
  return {};
}

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};

// The current user's SID as text ("S-1-5-21-…").
Result<std::wstring> user_sid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return win::last_error();
  Fd token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<char[]>(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size)) return win::last_error();
  wchar_t* text = nullptr;
  // The text is allocated by the system with LocalAlloc, which is why LocalFreer owns it.
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) return win::last_error();
  std::unique_ptr<wchar_t, LocalFreer> owned(text);
  return std::wstring(text);
}

}  // namespace

Result<std::optional<std::string>> read_file(const std::filesystem::path& path) {
  // Sharing read, write and delete lets the file be read while another process holds it open or is
  // replacing it.
  Fd file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    // A missing file or folder is an empty optional rather than a failure; every other error
    // fails.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::optional<std::string>();
    return fail(win::error_text(error));  // a folder: access denied
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return win::last_error();
    // A zero-byte read marks the end, so an empty file gives an empty string, which differs from
    // no value.
    if (n == 0) return std::optional<std::string>(std::move(bytes));
    bytes.append(buffer, n);
  }
}

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
  // OPEN_ALWAYS creates the file when it is missing. Append-only access makes every write land at
  // the end.
  Fd file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr));
  if (!file.valid()) return win::last_error();
  if (auto written = write_fully(file.get(), bytes); !written) return written;
  // The handle is closed explicitly so a failed close is reported. release() keeps Fd from closing
  // it a second time.
  if (!::CloseHandle(file.release())) return win::last_error();
  return {};
}

Result<FileWriter> FileWriter::create(const std::filesystem::path& path) {
  // Files inherit their folder's permissions; the update folder is private to the user.
  Fd file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return win::last_error();
  return FileWriter(std::move(file));
}

Result<void> FileWriter::write(std::string_view bytes) {
  // After finish the handle has been released, so any later write fails with an invalid handle.
  if (!fd_.valid()) return fail(win::error_text(ERROR_INVALID_HANDLE));
  return write_fully(fd_.get(), bytes);
}

Result<void> FileWriter::finish() {
  if (!fd_.valid()) return fail(win::error_text(ERROR_INVALID_HANDLE));
  // On disk and closed before anything renames or runs it.
  if (!::FlushFileBuffers(fd_.get())) return win::last_error();
  if (!::CloseHandle(fd_.release())) return win::last_error();
  return {};
}

Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Only the parents are made here, with default rights; the last folder alone gets the private
  // rights below.
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return fail(ec.message());
  auto sid = user_sid();
  if (!sid) return sid.failure();
  // Full control for this user only, nothing inherited from the parent.
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return win::last_error();
  std::unique_ptr<void, LocalFreer> owned(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  // An existing folder is accepted here; the checks that follow decide whether it may be used.
  if (!::CreateDirectoryW(folder.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return win::last_error();

  // What stands there must be a real folder (no link) of this user.
  const DWORD found = ::GetFileAttributesW(folder.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return win::last_error();
  if ((found & FILE_ATTRIBUTE_DIRECTORY) == 0 || (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return fail(path_text(folder) + " is not a folder of this user");
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR current = nullptr;
  // A folder that another user created first at this path is refused rather than taken over.
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &current) != ERROR_SUCCESS)
    return fail(path_text(folder) + " is not a folder of this user");
  std::unique_ptr<void, LocalFreer> owned_current(current);
  wchar_t* owner_text = nullptr;
  if (!owner || !::ConvertSidToStringSidW(owner, &owner_text)) return fail(path_text(folder) + " is not a folder of this user");
  std::unique_ptr<wchar_t, LocalFreer> owned_owner(owner_text);
  if (*sid != owner_text) return fail(path_text(folder) + " is not a folder of this user");
  // A folder of ours made earlier with wider rights gets the private ones.
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  // The DACL comes from the descriptor built above. It is applied as protected, which drops any
  // entries inherited from the parent.
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return win::last_error();
  const DWORD set = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, dacl, nullptr);
  if (set != ERROR_SUCCESS) return fail(win::error_text(set));
  return {};
}

// This only tests that something other than a folder exists at the path; neither content nor
// extension is examined. An empty path gives false.
bool is_executable_file(const std::filesystem::path& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace ibis::platform
