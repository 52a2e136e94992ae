/*
 * Names, claims and records the app's single running instance. It derives a named mutex per data
 * folder, claims that mutex with a first_ flag saying whether this process holds it, and writes
 * and parses a one-line "port token pid" text.
 */
#include "platform/windows/instance.h"

#include <charconv>
#include <utility>

#include "platform/sha256.h"

namespace ibis::platform::win {

// Upper-cases the path, hashes its UTF-8 with SHA-256 and keeps the first 32 hex digits, so the
// same folder typed in another case gives the same name.
std::wstring instance_mutex_name(const std::filesystem::path& data_folder) {
  std::wstring folded = data_folder.wstring();
  if (!folded.empty()) {
    // Upper case as the file system folds names; the folder's path is short.
    ::CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
  }
  Sha256 digest;
  digest.update(narrow(folded));
  const std::string hex = digest.hex_digest().value_or(std::string());
  return L"Local\\Ibis Git " + widen(hex.substr(0, 32));
}

// Opens or creates the mutex and tries it without waiting; only a mark that got it releases it on
// destruction.
Result<InstanceMark> InstanceMark::claim(const std::wstring& name) {
  InstanceMark mark;
  mark.mutex_.reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!mark.mutex_.valid()) return last_error();
  // A holder that ended without letting go left it abandoned: the mark is this process's then.
  const DWORD waited = ::WaitForSingleObject(mark.mutex_.get(), 0);
  mark.first_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  return mark;
}

InstanceMark::~InstanceMark() {
  if (first_ && mutex_.valid()) ::ReleaseMutex(mutex_.get());
}

// The move hands first_ over and clears it in the source, so only one of the two releases the
// mutex.
InstanceMark::InstanceMark(InstanceMark&& other) noexcept
    : mutex_(std::move(other.mutex_)), first_(std::exchange(other.first_, false)) {}

std::string instance_text(const RunningInstance& running) {
  return std::to_string(running.port) + " " + running.token + " " + std::to_string(running.pid) + "\n";
}

// Splits on the first two spaces and drops trailing line breaks from the pid. It then accepts only
// a whole-number port from 1 to 65535, a non-empty lower-case hex token and a whole-number pid:
// "8080 ab12 42\n" parses, but "0 ab 42" and "8080 AB 42" do not.
std::optional<RunningInstance> parse_instance(std::string_view text) {
  RunningInstance out;
  const auto first_space = text.find(' ');
  if (first_space == std::string_view::npos) return std::nullopt;
  const auto second_space = text.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) return std::nullopt;
  const std::string_view port = text.substr(0, first_space);
  const std::string_view token = text.substr(first_space + 1, second_space - first_space - 1);
  std::string_view pid = text.substr(second_space + 1);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.remove_suffix(1);
  unsigned port_value = 0;
  if (std::from_chars(port.data(), port.data() + port.size(), port_value).ptr != port.data() + port.size() ||
      port_value == 0 || port_value > 65535)
    return std::nullopt;
  if (token.empty() || token.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
  if (pid.empty() || std::from_chars(pid.data(), pid.data() + pid.size(), out.pid).ptr != pid.data() + pid.size())
    return std::nullopt;
  out.port = static_cast<std::uint16_t>(port_value);
  out.token = std::string(token);
  return out;
}

}  // namespace ibis::platform::win
