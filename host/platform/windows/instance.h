#pragma once
// One window per data folder on Windows: the first start holds a named mutex for as long as it
// runs and leaves where it listens in a file of the user's own; a later start hands its folder over
// through that address and ends, so two programs never share the window's browser profile.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/fd.h"
#include "platform/windows/win.h"

namespace ibis::platform::win {

// The mutex's name for a data folder: in the session's own namespace, after a digest of the
// folder's path as Windows compares it (without regard to case).
std::wstring instance_mutex_name(const std::filesystem::path& data_folder);

class InstanceMark {
 public:
  // `first()` tells whether this process now holds the mark; else another one holds it.
  static Result<InstanceMark> claim(const std::wstring& name);
  bool first() const { return first_; }

  InstanceMark(InstanceMark&& other) noexcept;
  InstanceMark& operator=(InstanceMark&&) = delete;
  InstanceMark(const InstanceMark&) = delete;
  InstanceMark& operator=(const InstanceMark&) = delete;
  // Lets go of the mark on the thread that claimed it.
  ~InstanceMark();

 private:
  InstanceMark() = default;
  Fd mutex_;
  bool first_ = false;
};

// Where the running program listens, as its file holds it: "PORT TOKEN PID".
struct RunningInstance {
  std::uint16_t port = 0;
  std::string token;
  std::uint32_t pid = 0;
};

std::string instance_text(const RunningInstance& running);
std::optional<RunningInstance> parse_instance(std::string_view text);

}  // namespace ibis::platform::win
