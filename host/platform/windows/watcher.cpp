/*
 * Watches a folder tree on Windows for name, size, write, attribute and creation changes, and
 * hands them in batches to a callback as slash-separated paths relative to the root. watch_folder
 * opens the folder for overlapped reading, creates a stop event and a ready event, starts the
 * first read and only then starts the thread. The thread waits on both events, turns each
 * completed buffer into events, starts the next read and then calls the callback on that thread.
 * An empty path asks for a full refresh, and an empty path with true says the root is gone.
 */
#include "platform/watcher.h"

// <windows.h> before the other system headers, which need its types.
#include "platform/windows/win.h"

#include <thread>

#include "base/path.h"

namespace ibis::platform {

namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION;

// With skip "a", both "a" and "a/b" match, but "ab" does not, because the character after the
// prefix must be a slash.
bool under(const std::string& path, const std::vector<std::string>& skip) {
  for (const auto& s : skip)
    if (path == s || (path.size() > s.size() && path.starts_with(s) && path[s.size()] == '/')) return true;
  return false;
}

// One handle on the root watches the whole tree (the system follows new folders itself); the
// skipped folders' changes are dropped here.
class DirectoryWatch final : public FolderWatch {
 public:
  DirectoryWatch(HANDLE folder, HANDLE stop, HANDLE ready, std::filesystem::path root, WatchOptions options,
                 WatchCallback callback)
      : folder_(folder),
        stop_(stop),
        ready_(ready),
        root_(std::move(root)),
        options_(std::move(options)),
        callback_(std::move(callback)) {
    overlapped_.hEvent = ready_;
  }

  // The thread is joined before anything else. A pending read is then cancelled and waited for,
  // because otherwise the system could still write into buffer_ and overlapped_ after they are
  // freed.
  ~DirectoryWatch() override {
    ::SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
    if (armed_) {
      ::CancelIoEx(folder_, &overlapped_);
      DWORD n = 0;
      ::GetOverlappedResult(folder_, &overlapped_, &n, TRUE);
    }
    ::CloseHandle(folder_);
    ::CloseHandle(stop_);
    ::CloseHandle(ready_);
  }

  std::size_t folders() const override { return 1; }

  bool arm() {
    // The whole subtree is watched. When changes arrive, the system fills buffer_ and signals
    // ready_.
    armed_ = ::ReadDirectoryChangesW(folder_, buffer_, sizeof buffer_, TRUE, kFilter, nullptr, &overlapped_, nullptr) != 0;
    return armed_;
  }

  void run() {
    thread_ = std::thread([this] { loop(); });
  }

 private:
  void loop() {
    HANDLE waits[2] = {stop_, ready_};
    for (;;) {
      // The lowest signalled index is reported, so stop_ wins when both events are set. A failed
      // wait also ends the loop.
      if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
      DWORD n = 0;
      const bool read = ::GetOverlappedResult(folder_, &overlapped_, &n, FALSE) != 0;
      armed_ = false;
      std::vector<WatchEvent> events;
      if (read && n == 0) events.push_back({"", false});  // more than the buffer held: refresh anyway
      for (DWORD at = 0; read && n > 0;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
        // FileNameLength counts bytes, so 12 bytes make 6 wide characters.
        std::string path = win::narrow(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
        for (char& c : path)
          if (c == '\\') c = '/';
        if (!under(path, options_.skip)) events.push_back({std::move(path), false});
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
      }
      // The next read is started before the callback, so changes made while the callback runs are
      // still caught.
      const bool rearmed = read && arm();
      if (!rearmed) {
        // The folder went away (deleted, or its drive removed).
        if (::GetFileAttributesW(root_.c_str()) == INVALID_FILE_ATTRIBUTES) events.push_back({"", true});
      }
      if (!events.empty()) callback_(std::move(events));
      if (!rearmed) return;
    }
  }

  HANDLE folder_;
  HANDLE stop_;
  HANDLE ready_;
  const std::filesystem::path root_;
  const WatchOptions options_;
  const WatchCallback callback_;
  OVERLAPPED overlapped_{};
  // Entries are read in place as FILE_NOTIFY_INFORMATION records, which begin on DWORD boundaries.
  alignas(DWORD) unsigned char buffer_[64 * 1024];
  bool armed_ = false;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FolderWatch>> watch_folder(const std::filesystem::path& root, WatchOptions options,
                                                  WatchCallback on_events) {
  // A folder can only be opened with backup semantics. Sharing delete lets the watched folder be
  // removed or renamed.
  HANDLE folder = ::CreateFileW(root.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return win::last_error();
  HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop || !ready) {
    const auto failure = win::last_error();
    if (stop) ::CloseHandle(stop);
    if (ready) ::CloseHandle(ready);
    ::CloseHandle(folder);
    return failure;
  }
  auto watch = std::make_unique<DirectoryWatch>(folder, stop, ready, root, std::move(options), std::move(on_events));
  // The failure text is taken before the watch is destroyed. Its destructor then closes all three
  // handles, since no read is pending and no thread runs.
  if (!watch->arm()) return win::last_error();
  watch->run();
  return std::unique_ptr<FolderWatch>(std::move(watch));
}

}  // namespace ibis::platform
