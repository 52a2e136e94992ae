#pragma once
// Runs a program (git, ssh, ssh-keygen) to its end: input fed on its own thread, standard output
// and standard error drained at the same time, standard error cut into CR- and LF-ended segments
// and filtered down to the lines worth showing. No time-out: a program runs until it exits.
//
// Outputs are bytes; text decoding (invalid UTF-8 replaced by U+FFFD) happens when a result is
// written as JSON or made into a failure text.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/cancel.h"
#include "base/result.h"
#include "platform/process.h"

namespace ibis::runner {

struct CapturedOutput {
  std::uint32_t status = 0;
  std::string out;   // standard output, unchanged (up to the cap); empty with a consumer
  std::string err;   // the kept standard-error lines, each followed by one LF
  bool cut = false;  // standard output went past the cap and the rest was refused
  bool signalled = false;  // a signal ended the program (killed, crashed), not an exit of its own
  bool cancelled = false;  // Options::cancel was cancelled before the program ended by itself
};

// Standard error is kept up to about this much: the first lines and the last ones (where a fatal
// message stands), with one "..." line for what was left out between them. A program that floods
// standard error cannot fill the host's memory.
inline constexpr std::size_t kKeptErrorLimit = 64 * 1024;
// A segment longer than this is cut there; the rest of it, up to its CR or LF, is dropped.
inline constexpr std::size_t kSegmentLimit = 16 * 1024;

struct Command {
  std::string program;
  std::filesystem::path folder;
  // Run in `folder` even when it is empty (git commands always name their folder; an empty one
  // must not silently mean the host's current folder).
  bool in_folder = false;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // on top of the inherited environment
  bool low_priority = false;  // background upkeep: yields the processor to everything else
};

// Called for every trimmed, non-empty standard-error segment while it arrives (before the keep
// filter), with whether an LF ended it.
using SegmentHandler = std::function<void(std::string_view segment, bool ended_by_lf)>;

// Called on the standard-output thread with each piece of standard output as it arrives, instead
// of collecting it: a caller can turn output into its result while the program still writes.
using OutputConsumer = std::function<void(std::string_view bytes)>;

struct Options {
  std::optional<std::string> input;  // fed to standard input; the null device otherwise
  SegmentHandler on_segment;
  OutputConsumer on_output;  // when set, `out` stays empty
  // Standard output is read up to this many bytes; then its pipe is closed, so the program ends
  // instead of producing what nobody reads.
  std::optional<std::size_t> output_cap;
  // When this token is cancelled the program is killed at once (its output so far stays read);
  // the result then says `cancelled`.
  CancelToken* cancel = nullptr;
};

// Fails only when the program cannot be started: "Cannot run <program>: " and the system's text, or
// "the folder <folder> does not exist" when that is why.
Result<CapturedOutput> run_captured(const Command& command, const Options& options = {});

// A program whose standard output is read only when the caller asks: while nobody reads, its pipe
// fills and the program waits, so a long output costs only what is taken of it. Standard error is
// drained on its own thread into the kept lines. Ending the object kills a program still running
// and waits for it.
class OutputStream {
 public:
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  ~OutputStream();

  // What is there, waiting for at least one byte; 0 at the end of standard output.
  std::size_t read(char* buffer, std::size_t size);
  // Kills the program unless it has been waited for; safe from any thread, and more than once.
  void kill();
  // Closes standard output, waits for the program and for its standard error; once only. `out` is
  // empty; `cancelled` says kill() ended it.
  CapturedOutput finish();

 private:
  friend Result<std::unique_ptr<OutputStream>> open_stream(const Command& command);
  OutputStream() = default;
  std::mutex kill_mutex_;
  bool waited_ = false;
  bool killed_ = false;
  bool finished_ = false;
  std::string err_;
  platform::ChildProcess child_;
  std::thread err_reader_;
};

// Starts the program for an OutputStream; fails as run_captured does when it cannot be started.
Result<std::unique_ptr<OutputStream>> open_stream(const Command& command);

// Cuts a byte stream into segments at every CR and LF; segments longer than `limit` are cut there.
class SegmentSplitter {
 public:
  using Sink = std::function<void(std::string_view segment, bool ended_by_lf)>;
  explicit SegmentSplitter(std::size_t limit = kSegmentLimit) : limit_(limit) {}
  void feed(std::string_view bytes, const Sink& sink);
  void finish(const Sink& sink);  // the unfinished segment, as if ended by LF

 private:
  std::size_t limit_;
  std::string pending_;
};

// The kept standard-error lines within kKeptErrorLimit: the first half of the room for the first
// lines, the second for the latest ones.
class KeptLines {
 public:
  explicit KeptLines(std::size_t limit = kKeptErrorLimit) : half_(limit / 2) {}
  void add(std::string_view line);  // without its LF
  std::string text() const;         // every kept line followed by LF

 private:
  std::size_t half_;
  std::string head_;
  std::deque<std::string> tail_;
  std::size_t tail_size_ = 0;
  bool head_full_ = false;
  bool left_out_ = false;
};

// Whether a trimmed segment belongs to the kept standard error: LF-ended, not a percentage update,
// not a counter's closing ", done." line.
bool keep_stderr_line(std::string_view trimmed, bool ended_by_lf);

}  // namespace ibis::runner
