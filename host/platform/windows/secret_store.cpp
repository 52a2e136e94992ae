#include "platform/secret_store.h"

// <windows.h> before the other system headers, which need its types.
#include "platform/windows/win.h"

#include <wincred.h>

#include <cstring>


namespace ibis::platform {

namespace {

// One generic credential per service and user, named "<user>.<service>" ("github.ibis-git").
std::wstring target_name(const std::string& service, const std::string& user) { return win::widen(user + "." + service); }

// Zeroes a buffer that held a secret before it is released.
template <class String>
void wipe(String& s) {
  ::SecureZeroMemory(s.data(), s.size() * sizeof(typename String::value_type));
}

// The blob as UTF-8, or nothing when it is not UTF-16 text (odd length, unpaired surrogates).
std::optional<std::string> blob_text(const BYTE* blob, DWORD size) {
  if (size % 2 != 0) return std::nullopt;
  std::wstring wide(size / 2, L'\0');
  std::memcpy(wide.data(), blob, size);
  std::optional<std::string> out;
  if (wide.empty()) {
    out = std::string();
  } else {
    const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    if (n > 0) {
      std::string text(static_cast<std::size_t>(n), '\0');
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                            nullptr, nullptr);
      out = std::move(text);
    }
  }
  wipe(wide);
  return out;
}

}  // namespace

std::optional<std::string> read_secret(const std::string& service, const std::string& user) {
  PCREDENTIALW credential = nullptr;
  if (!::CredReadW(target_name(service, user).c_str(), CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
  auto text = blob_text(credential->CredentialBlob, credential->CredentialBlobSize);
  if (credential->CredentialBlob) ::SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  ::CredFree(credential);
  return text;
}

// The Credential Manager is part of the system and always there.
Result<void> check_secret_store() { return {}; }

// Windows 7 and later take 5 * 512 bytes; MinGW's header still has the older 512.
constexpr std::size_t kMaxBlobBytes = 5 * 512;

Result<void> store_secret(const std::string& service, const std::string& user, const std::string& label,
                          const std::string& secret) {
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, secret.data(), static_cast<int>(secret.size()),
                                      nullptr, 0);
  if (n <= 0 && !secret.empty()) return fail("The secret is not text");
  std::wstring blob(static_cast<std::size_t>(n), L'\0');
  if (n > 0)
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, secret.data(), static_cast<int>(secret.size()), blob.data(), n);
  const std::size_t bytes = blob.size() * sizeof(wchar_t);
  if (bytes > kMaxBlobBytes) {
    wipe(blob);
    return fail(win::error_text(ERROR_BAD_LENGTH));
  }
  std::wstring target = target_name(service, user);
  std::wstring user_name = win::widen(user);
  std::wstring comment = win::widen(label);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user_name.data();
  credential.Comment = comment.data();
  credential.CredentialBlobSize = static_cast<DWORD>(bytes);
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  const bool ok = ::CredWriteW(&credential, 0);
  const DWORD error = ::GetLastError();
  wipe(blob);
  if (!ok) return fail(win::error_text(error));
  return {};
}

Result<void> delete_secret(const std::string& service, const std::string& user) {
  if (::CredDeleteW(target_name(service, user).c_str(), CRED_TYPE_GENERIC, 0)) return {};
  const DWORD error = ::GetLastError();
  if (error == ERROR_NOT_FOUND) return {};
  return fail(win::error_text(error));
}

}  // namespace ibis::platform
