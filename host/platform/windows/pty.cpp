/*
 * Runs a program inside a Windows pseudo-console and moves its terminal bytes. spawn_in_pty makes
 * two overlapped named pipes, builds the pseudo-console over their far ends, makes a stop event
 * and a job that kills its members on close, then starts the child suspended, puts it in the job
 * and only then lets it run. PtyMaster writes the console's input and reads its output through
 * transfer, which the stop event can interrupt; after stop(), reads only drain what already waits,
 * up to kDrainLimit, and writes are refused. PtyProcess waits for the child and ends the job's
 * whole tree, its mutex keeping a terminate from running after the wait has collected.
 */
#include "platform/pty.h"

#include <algorithm>
#include <atomic>

#include "base/path.h"
#include "platform/windows/child.h"
#include "platform/windows/shell.h"
#include "platform/windows/win.h"

namespace ibis::platform {

namespace {

// After stop(), a reader still gets this much of what is waiting, so a program that keeps writing
// cannot hold it forever.
constexpr std::size_t kDrainLimit = 1u << 20;

// An HRESULT is passed to error_text as the DWORD of the same bits.
Failure hresult_failure(HRESULT hr) { return fail(win::error_text(static_cast<DWORD>(hr))); }

// Our end of a pipe (overlapped, so a stop can interrupt it) and the pseudo-console's end.
struct PipePair {
  Fd ours;
  Fd theirs;
};

// A named pipe, since anonymous pipes do not support overlapped I/O. Its name joins the process
// id, a counter and the tick count; FILE_FLAG_FIRST_PIPE_INSTANCE makes the create fail if that
// name already exists, and one instance with 64 KiB buffers each way is allowed.
Result<PipePair> make_pipe(bool we_write) {
  static std::atomic<unsigned> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\ibis-git-pty-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(serial++) + L"-" + std::to_wstring(::GetTickCount64());
  PipePair pipe;
  pipe.ours.reset(::CreateNamedPipeW(
      name.c_str(), (we_write ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1u << 16, 1u << 16, 0, nullptr));
  if (!pipe.ours.valid()) return win::last_error();
  // The console's end is opened without overlapped I/O and with no sharing.
  pipe.theirs.reset(::CreateFileW(name.c_str(), we_write ? GENERIC_READ : GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  // If this fails, the server end already made closes with pipe when returning.
  if (!pipe.theirs.valid()) return win::last_error();
  return pipe;
}

// One overlapped transfer that a stop event can interrupt. Nothing while stopped before it ends.
enum class Io { Done, Stopped, Failed };

Io transfer(HANDLE file, HANDLE stop, bool reading, char* data, DWORD size, DWORD& moved, DWORD& error) {
  // A manual-reset event made for each transfer, so one operation never sees another's completion.
  Fd event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) {
    error = ::GetLastError();
    return Io::Failed;
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  moved = 0;
  // The byte count is left to GetOverlappedResult, as overlapped calls need.
  const BOOL ok = reading ? ::ReadFile(file, data, size, nullptr, &overlapped)
                          : ::WriteFile(file, data, size, nullptr, &overlapped);
  if (!ok && ::GetLastError() != ERROR_IO_PENDING) {
    error = ::GetLastError();
    return Io::Failed;
  }
  const HANDLE waits[2] = {event.get(), stop};
  // With no stop handle, as in the drain after stop(), only the transfer's own event is awaited.
  const DWORD which = ::WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, INFINITE);
  // Cancels after a stop or a failed wait; the transfer may still finish before the cancel takes
  // hold.
  if (which != WAIT_OBJECT_0) ::CancelIoEx(file, &overlapped);
  // Always collect the transfer, so the buffer is no longer in use when this returns.
  if (!::GetOverlappedResult(file, &overlapped, &moved, TRUE)) {
    error = ::GetLastError();
    if (error == ERROR_OPERATION_ABORTED) return Io::Stopped;
    return Io::Failed;
  }
  // Woken by the stop but with bytes moved still counts as Done, so no data is lost; woken with
  // none is Stopped.
  return which == WAIT_OBJECT_0 || moved > 0 ? Io::Done : Io::Stopped;
}

COORD size_of(std::uint16_t cols, std::uint16_t rows) {
  // A pseudo-console needs at least one cell each way; COORD holds up to 32767.
  const auto clamp = [](std::uint16_t v) { return static_cast<SHORT>(std::clamp<int>(v, 1, 32767)); };
  // For example 0 columns become 1 and 40000 rows become 32767.
  return COORD{clamp(cols), clamp(rows)};
}

}  // namespace

PtyMaster::PtyMaster(void* console, Fd input, Fd output, Fd stop_event)
    : console_(console), input_(std::move(input)), output_(std::move(output)), stop_event_(std::move(stop_event)) {}

PtyMaster::~PtyMaster() {
  // Our reading end first: with nobody reading, closing the console could wait for its last output.
  output_.reset();
  input_.reset();
  // A null console has nothing to close.
  if (console_) ::ClosePseudoConsole(static_cast<HPCON>(console_));
}

Result<std::size_t> PtyMaster::read(char* buffer, std::size_t size) {
  // One read takes at most 1 MiB.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
  while (true) {
    if (stopped_.load()) {
      // Hand out what is already waiting, then end.
      if (drained_.load() >= kDrainLimit) return std::size_t{0};
      DWORD available = 0;
      // Peeks first so the read below asks only for bytes already there and cannot block.
      if (!::PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return std::size_t{0};
      DWORD moved = 0;
      DWORD error = 0;
      // No stop handle: the stop event stays set and would cut every transfer short.
      if (transfer(output_.get(), nullptr, true, buffer, std::min(want, available), moved, error) != Io::Done)
        return std::size_t{0};
      drained_ += moved;
      return std::size_t{moved};
    }
    DWORD moved = 0;
    DWORD error = 0;
    switch (transfer(output_.get(), stop_event_.get(), true, buffer, want, moved, error)) {
      case Io::Done:
        // A transfer that moved nothing is tried again rather than taken for the end.
        if (moved > 0) return std::size_t{moved};
        continue;
      // A stop goes round the loop into the draining branch above.
      case Io::Stopped: continue;
      case Io::Failed:
        // A closed pipe is the output's end, reported as 0 bytes, not as an error.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return std::size_t{0};  // closed
        return fail(win::error_text(error));
    }
  }
}

Result<void> PtyMaster::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopped_.load()) return fail("The terminal is closed");
    DWORD moved = 0;
    DWORD error = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    // WriteFile only reads the buffer; the cast is needed only for transfer's signature.
    switch (transfer(input_.get(), stop_event_.get(), false, const_cast<char*>(bytes.data()), want, moved, error)) {
      // A partial write keeps the rest for the next round.
      case Io::Done: bytes.remove_prefix(moved); break;
      case Io::Stopped: return fail("The terminal is closed");
      case Io::Failed: return fail(win::error_text(error));
    }
  }
  return {};
}

Result<void> PtyMaster::resize(std::uint16_t cols, std::uint16_t rows) {
  const HRESULT hr = ::ResizePseudoConsole(static_cast<HPCON>(console_), size_of(cols, rows));
  if (FAILED(hr)) return hresult_failure(hr);
  return {};
}

void PtyMaster::stop() {
  // exchange makes only the first stop() set the event; stopped_ is set first, so a transfer woken
  // by the event sees it on its next check.
  if (stopped_.exchange(true)) return;
  ::SetEvent(stop_event_.get());
}

PtyProcess::PtyProcess(Fd process, Fd job) : process_(std::move(process)), job_(std::move(job)) {}

void PtyProcess::wait() {
  ::WaitForSingleObject(process_.get(), INFINITE);
  // The wait runs without the lock; collected_ is set under it, so a later terminate() leaves an
  // ended process alone.
  std::lock_guard lock(mutex_);
  collected_ = true;
}

void PtyProcess::terminate() {
  std::lock_guard lock(mutex_);
  if (collected_) return;
  // The whole tree the shell started, not only the shell.
  if (!::TerminateJobObject(job_.get(), 1)) ::TerminateProcess(process_.get(), 1);
}

ShellCommand user_shell() {
  std::wstring path;
  std::wstring program_files;
  const bool has_path = win::get_env(L"PATH", path);
  const bool has_program_files = win::get_env(L"ProgramFiles", program_files);
  // The shell is chosen from PATH and ProgramFiles, each nullopt when unset.
  return win::choose_shell(has_path ? std::optional<std::wstring>(path) : std::nullopt,
                           has_program_files ? std::optional<std::wstring>(program_files) : std::nullopt);
}

Result<Pty> spawn_in_pty(const PtySpec& launch) {
  // An empty folder is refused as a missing path.
  if (launch.folder.empty()) return fail(win::error_text(ERROR_PATH_NOT_FOUND));
  // Input is the pipe we write, output the pipe we read.
  auto input = make_pipe(true);
  if (!input) return input.failure();
  auto output = make_pipe(false);
  if (!output) return output.failure();

  HPCON console = nullptr;
  const HRESULT created = ::CreatePseudoConsole(size_of(launch.cols, launch.rows), input->theirs.get(),
                                                output->theirs.get(), 0, &console);
  if (FAILED(created)) return hresult_failure(created);
  // The console holds its own copies of its ends.
  input->theirs.reset();
  output->theirs.reset();
  // Manual-reset, so once set by stop() it stays set for every later transfer.
  Fd stop_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop_event.valid()) {
    ::ClosePseudoConsole(console);
    return win::last_error();
  }
  // From here master owns the console and both pipe ends; on any later failure its destructor
  // closes them.
  auto master = std::make_shared<PtyMaster>(console, std::move(input->ours), std::move(output->ours), std::move(stop_event));

  // Closing the job's last handle ends everything still in it.
  Fd job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return win::last_error();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return win::last_error();

  win::ChildLaunch how;
  how.program = utf8_path(launch.program);
  how.args = launch.argv;
  // With no argv the program name alone is argv[0].
  if (how.args.empty()) how.args.push_back(launch.program);
  how.folder = launch.folder;
  // Variables the user set after the host started are seen by a new shell.
  how.env = win::registry_environment();
  // The launch's own pairs come after those from the registry.
  how.env.insert(how.env.end(), launch.env.begin(), launch.env.end());
  how.pseudo_console = console;
  // Started suspended so it cannot start anything before it belongs to the job.
  how.suspended = true;
  auto started = win::start_child(how);
  if (!started) return started.failure();
  // A child that cannot join the job is ended while still suspended.
  if (!::AssignProcessToJobObject(job.get(), started->process.get())) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(started->process.get(), 1);
    return fail(win::error_text(error));
  }
  ::ResumeThread(started->thread.get());
  // The caller gets the master for I/O and the process for waiting and ending; the job handle
  // lives in PtyProcess.
  return Pty{std::move(master), std::make_shared<PtyProcess>(std::move(started->process), std::move(job))};
}

}  // namespace ibis::platform
