/*
 * Shows the system folder picker on the calling thread. It returns the chosen folder, no value
 * when the user cancels, or the system's text for a COM error. Apartment sets up COM for the call
 * and undoes it only if its own setup succeeded. Each Com releases its interface when the function
 * returns, before the Apartment, because locals are destroyed in reverse order.
 */
#include "platform/windows/folder_dialog.h"

#include "platform/windows/win.h"
// After <windows.h>.
#include <shobjidl.h>

namespace ibis::platform::win {

namespace {

class Apartment {
 public:
  Apartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~Apartment() {
    // Every successful setup, including S_FALSE when the thread was already set up the same way,
    // is paired with one CoUninitialize. After RPC_E_CHANGED_MODE nothing is undone.
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// Owns one COM reference.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p_; }
  // Hands the empty slot to a call that fills it. A pointer already held there would not be
  // released.
  T** out() { return &p_; }

 private:
  T* p_ = nullptr;
};

Failure com_failure(HRESULT hr) { return fail(error_text(static_cast<DWORD>(hr))); }

}  // namespace

Result<std::optional<std::filesystem::path>> show_folder_dialog(const std::string& title) {
  const Apartment apartment;
  // RPC_E_CHANGED_MODE: the thread already has another apartment, which serves the dialog as well.
  if (FAILED(apartment.result()) && apartment.result() != RPC_E_CHANGED_MODE) return com_failure(apartment.result());
  Com<IFileOpenDialog> dialog;
  HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(dialog.out()));
  if (FAILED(hr)) return com_failure(hr);
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(hr = dialog->GetOptions(&options))) return com_failure(hr);
  // The existing options are kept, plus folders only, file-system paths only, and a path that must
  // exist.
  if (FAILED(hr = dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST)))
    return com_failure(hr);
  if (!title.empty()) dialog->SetTitle(widen(title).c_str());
  hr = dialog->Show(nullptr);
  // Cancelling is an empty optional, not a failure.
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>();
  if (FAILED(hr)) return com_failure(hr);
  Com<IShellItem> item;
  if (FAILED(hr = dialog->GetResult(item.out()))) return com_failure(hr);
  PWSTR path = nullptr;
  if (FAILED(hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return com_failure(hr);
  // The path is copied before the system's string is freed.
  std::filesystem::path chosen(path);
  ::CoTaskMemFree(path);
  return std::optional<std::filesystem::path>(std::move(chosen));
}

}  // namespace ibis::platform::win
