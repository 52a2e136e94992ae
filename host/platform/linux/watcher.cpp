#include "platform/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/path.h"
#include "platform/fd.h"

namespace ibis::platform {

namespace {

constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr std::uint32_t kRootMask = kFolderMask | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose changes made on another machine never reach this one's inotify.
std::optional<std::string> remote_file_system(const std::filesystem::path& root) {
  struct statfs info {};
  if (::statfs(root.c_str(), &info) != 0) return std::nullopt;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9P (also a Windows drive under WSL)
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
    case 0x73757245UL:  // Coda
    case 0x65735546UL:  // FUSE (sshfs and the like)
      return "a network file system";
    default: return std::nullopt;
  }
}

bool skipped(const std::string& rel, const std::vector<std::string>& skip) {
  for (const auto& s : skip)
    if (rel == s) return true;
  return false;
}

class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(std::filesystem::path root, WatchOptions options, WatchCallback callback, Fd inotify, Fd wake)
      : root_(std::move(root)),
        options_(std::move(options)),
        callback_(std::move(callback)),
        inotify_(std::move(inotify)),
        wake_(std::move(wake)) {}

  ~InotifyWatch() override {
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
  }

  std::size_t folders() const override {
    std::lock_guard lock(mutex_);
    return folders_.size();
  }

  // Adds the folder and every folder under it; fails when the system refuses more watches.
  Result<void> add_tree(const std::string& rel) {
    if (auto added = add(rel, rel.empty() ? kRootMask : kFolderMask); !added) return added;
    std::error_code ec;
    const auto base = rel.empty() ? root_ : root_ / utf8_path(rel);
    std::filesystem::recursive_directory_iterator it(base, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto& entry = *it;
      std::error_code type_ec;
      if (entry.is_symlink(type_ec) || !entry.is_directory(type_ec)) continue;
      const std::string child = path_text(entry.path().lexically_relative(root_));
      if (skipped(child, options_.skip)) {
        it.disable_recursion_pending();
        continue;
      }
      if (auto added = add(child, kFolderMask); !added) return added;
    }
    return {};
  }

  void run() {
    thread_ = std::thread([this] { loop(); });
  }

 private:
  Result<void> add(const std::string& rel, std::uint32_t mask) {
    {
      std::lock_guard lock(mutex_);
      if (folders_.size() >= options_.max_folders)
        return fail("more than " + std::to_string(options_.max_folders) + " folders");
    }
    const auto full = rel.empty() ? root_ : root_ / utf8_path(rel);
    const int wd = ::inotify_add_watch(inotify_.get(), full.c_str(), mask);
    if (wd < 0) {
      if (errno == ENOSPC) return fail("more folders than the system lets one program watch (fs.inotify.max_user_watches)");
      if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return {};  // gone already, or unreadable
      return fail(std::strerror(errno));
    }
    std::lock_guard lock(mutex_);
    folders_[wd] = rel;
    return {};
  }

  void loop() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
      if (n <= 0) continue;
      std::vector<WatchEvent> events;
      std::vector<std::string> new_folders;
      bool gone = false;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) {
          events.push_back({"", false});
          continue;
        }
        std::string folder;
        bool known = false;
        {
          std::lock_guard lock(mutex_);
          const auto it = folders_.find(e->wd);
          if (it != folders_.end()) {
            folder = it->second;
            known = true;
            if (e->mask & IN_IGNORED) folders_.erase(it);
          }
        }
        if (!known) continue;
        if (folder.empty() && (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
          gone = true;
          continue;
        }
        if (e->mask & IN_IGNORED) continue;
        std::string rel = folder;
        if (e->len > 0 && e->name[0] != '\0') rel = folder.empty() ? std::string(e->name) : folder + "/" + e->name;
        if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && !skipped(rel, options_.skip))
          new_folders.push_back(rel);
        events.push_back({std::move(rel), false});
      }
      // A folder made (or moved in) while we watch is watched too; what it held before the watch
      // began is covered by the event that named it.
      for (const auto& f : new_folders) (void)add_tree(f);
      if (gone) events.push_back({"", true});
      if (!events.empty()) callback_(std::move(events));
      if (gone) return;
    }
  }

  const std::filesystem::path root_;
  const WatchOptions options_;
  const WatchCallback callback_;
  Fd inotify_;
  Fd wake_;
  mutable std::mutex mutex_;
  std::unordered_map<int, std::string> folders_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FolderWatch>> watch_folder(const std::filesystem::path& root, WatchOptions options,
                                                  WatchCallback on_events) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return fail("the folder does not exist");
  if (auto remote = remote_file_system(root)) return fail(*remote);
  Fd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.valid()) return fail(std::string("inotify: ") + std::strerror(errno));
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return fail(std::string("eventfd: ") + std::strerror(errno));
  auto watch = std::make_unique<InotifyWatch>(root, std::move(options), std::move(on_events), std::move(inotify),
                                              std::move(wake));
  if (auto added = watch->add_tree(""); !added) return added.failure();
  watch->run();
  return std::unique_ptr<FolderWatch>(std::move(watch));
}

}  // namespace ibis::platform
