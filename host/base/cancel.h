#pragma once
// A request to stop a long run early (a search the user replaced by a newer one). Whoever runs the
// work asks `cancelled()` between steps or registers a hook that ends what it waits on (a child
// process); whoever wants it stopped calls `cancel()`, from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace ibis {

// The failure text of work that stopped because it was cancelled.
inline constexpr std::string_view kCancelled = "Cancelled";

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Runs each registered hook once; later calls do nothing.
  void cancel();
  bool cancelled() const;

  // Ends the hook's registration when destroyed; after that the hook is never called again (a
  // hook already running finishes first).
  class Hook {
   public:
    Hook() = default;
    Hook(Hook&& other) noexcept : token_(other.token_), id_(other.id_) { other.token_ = nullptr; }
    Hook& operator=(Hook&& other) noexcept;
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;
    ~Hook() { release(); }

   private:
    void release();
    friend class CancelToken;
    Hook(CancelToken* token, std::uint64_t id) : token_(token), id_(id) {}
    CancelToken* token_ = nullptr;
    std::uint64_t id_ = 0;
  };

  // `hook` runs on the cancelling thread, or here at once when the token is already cancelled. It
  // must not register or drop hooks of this token.
  [[nodiscard]] Hook on_cancel(std::function<void()> hook);

 private:
  mutable std::recursive_mutex mutex_;  // held while hooks run, so a Hook's end waits for them
  bool cancelled_ = false;
  std::uint64_t next_id_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> hooks_;
};

}  // namespace ibis
