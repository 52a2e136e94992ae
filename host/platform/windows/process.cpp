/*
 * Runs programs on Windows: finds them, starts them with redirected standard streams, moves bytes
 * over their pipes and reads their exit codes. spawn resolves the program through find_program,
 * gives the child a pipe or the null device for input and pipes for output and error, and passes
 * these handles with argv to win::start_child. ChildProcess keeps our ends of the pipes and the
 * process handle; wait, a move assignment over it, or its destructor blocks until the child ends
 * and collects the exit code. start_detached runs an absolute path with null streams and keeps
 * nothing.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "base/path.h"
#include "platform/windows/child.h"
#include "platform/windows/win.h"

namespace ibis::platform {

namespace {

// The exit code kill() gives: the one a POSIX child killed by SIGKILL reports.
constexpr DWORD kKilledCode = 128 + 9;

// True only for a path that exists and is not a folder; a missing path is false.
bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A name with either separator is taken as a path and never searched for.
bool has_separator(std::string_view name) { return name.find_first_of("/\\") != std::string_view::npos; }

// Compares without case, so "GIT.EXE" keeps its name and gets no second ".exe".
bool ends_with_exe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".exe";
}

// get is GetSystemDirectoryW or GetWindowsDirectoryW, which return 0 on failure and a length above
// the buffer when it is too small; both give nothing.
std::optional<std::filesystem::path> system_folder(UINT (*get)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = get(buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer, n));
}

// The pipe ends the child gets are inheritable; ours are not.
Result<std::pair<Fd, Fd>> make_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 0)) return win::last_error();
  // First the read end, then the write end.
  return std::pair<Fd, Fd>(Fd(read), Fd(write));
}

}  // namespace

std::optional<std::filesystem::path> executable_path() {
  // Starts at MAX_PATH and doubles until the whole name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A truncated name comes back with n equal to the buffer size, so only n below it means
    // complete: a 300-character path returns 260 first, then 300 from a 520-character buffer.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Search order: the program's own folder, the system folder, the Windows folder, then each PATH
// entry; the current folder is not among them.
std::optional<std::filesystem::path> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (has_separator(name)) {
    const auto path = utf8_path(name);
    if (is_file(path)) return path;
    return std::nullopt;
  }
  // ".exe" is added unless present: "git" is looked for as "git.exe", and "x.bat" as "x.bat.exe".
  const std::filesystem::path file = utf8_path(ends_with_exe(name) ? name : name + ".exe");
  std::vector<std::filesystem::path> folders;
  if (auto exe = executable_path()) folders.push_back(exe->parent_path());
  if (auto f = system_folder(::GetSystemDirectoryW)) folders.push_back(*f);
  if (auto f = system_folder(::GetWindowsDirectoryW)) folders.push_back(*f);
  for (const auto& folder : folders)
    if (is_file(folder / file)) return folder / file;
  std::wstring path;
  // Without PATH, nothing is found beyond the folders above.
  if (!win::get_env(L"PATH", path)) return std::nullopt;
  std::wstring_view rest(path);
  while (true) {
    const auto semicolon = rest.find(L';');
    std::wstring_view dir = rest.substr(0, semicolon);
    // Entries written in quotes, such as "C:\Program Files\Git\cmd", lose the quotes.
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    // Empty entries, from ";;" or a trailing ";", are skipped.
    if (!dir.empty()) {
      const auto candidate = std::filesystem::path(dir) / file;
      if (is_file(candidate)) return candidate;
    }
    // The last entry has no semicolon after it; once it is checked, the search ends.
    if (semicolon == std::wstring_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::move(other.process_)),
      signalled_(other.signalled_),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // A child already held is waited for before another replaces it, so it is never left
    // uncollected.
    if (process_.valid()) wait();
    process_ = std::move(other.process_);
    signalled_ = other.signalled_;
    in_ = std::move(other.in_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // Blocks until a child never waited for has ended.
  if (process_.valid()) wait();
}

void ChildProcess::kill() {
  // Does not collect the child; a later wait() returns kKilledCode, 137.
  if (process_.valid()) ::TerminateProcess(process_.get(), kKilledCode);
}

unsigned ChildProcess::wait() {
  // The handle is reset below, so a second call returns 0 at once.
  if (!process_.valid()) return 0;
  ::WaitForSingleObject(process_.get(), INFINITE);
  // 255 when the exit code cannot be read.
  DWORD code = 255;
  if (!::GetExitCodeProcess(process_.get(), &code)) code = 255;
  process_.reset();
  // No signals here: what ends a program from outside is TerminateProcess (kill() gives kKilledCode)
  // or the system, with an error status code (0xC0000005 for an access violation, ...).
  signalled_ = code == kKilledCode || code >= 0xC0000000u;
  // For example, kill() gives 137 and an access violation gives 0xC0000005, both marked signalled;
  // exit(3) is not.
  return code;
}

Result<ChildProcess> spawn(const ProcessSpec& launch) {
  auto program = find_program(launch.program);
  // The test expects the runner to put "Cannot run <program>: " before this text.
  if (!program) return fail("program not found");
  // A folder that is given but empty fails as a missing path instead of meaning the current one.
  if (launch.folder && launch.folder->empty()) return fail(win::error_text(ERROR_PATH_NOT_FOUND));

  ChildProcess child;
  Fd in_child, out_child, err_child;
  // With piped input the child gets the read end and in_ keeps the write end; otherwise the child
  // reads the null device and meets its end at once.
  if (launch.pipe_stdin) {
    auto p = make_pipe();
    if (!p) return p.failure();
    in_child = std::move(p->first);
    child.in_ = std::move(p->second);
  } else {
    auto null = win::open_null_device(GENERIC_READ);
    if (!null) return null.failure();
    in_child = std::move(*null);
  }
  {
    auto p = make_pipe();
    if (!p) return p.failure();
    // For output and error it is the other way round: we keep the read ends.
    child.out_ = std::move(p->first);
    out_child = std::move(p->second);
  }
  {
    auto p = make_pipe();
    if (!p) return p.failure();
    child.err_ = std::move(p->first);
    err_child = std::move(p->second);
  }

  win::ChildLaunch how;
  how.program = *program;
  how.args.reserve(launch.args.size() + 1);
  // argv[0] is the name as the caller gave it, not the path found.
  how.args.push_back(launch.program);
  how.args.insert(how.args.end(), launch.args.begin(), launch.args.end());
  how.folder = launch.folder;
  how.env = launch.env;
  how.std_in = in_child.get();
  how.std_out = out_child.get();
  how.std_err = err_child.get();
  how.low_priority = launch.low_priority;
  auto started = win::start_child(how);
  if (!started) return started.failure();
  child.process_ = std::move(started->process);
  // The local child-side Fds in_child, out_child and err_child close here as they leave scope.
  return child;
}

std::size_t read_some(Fd& fd, char* buffer, std::size_t size) {
  DWORD n = 0;
  // Capped at 1 GiB so the count fits a DWORD.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  // Any failure reads as 0, which callers take as the end.
  if (!::ReadFile(fd.get(), buffer, want, &n, nullptr)) return 0;  // ERROR_BROKEN_PIPE: the end
  return n;
}

void write_all(Fd& fd, std::string_view data) {
  // A child that exits early closes the pipe; the write error is expected and ignored.
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    // A write of zero bytes also ends the loop, which could otherwise go on forever.
    if (!::WriteFile(fd.get(), data.data(), want, &n, nullptr) || n == 0) break;
    data.remove_prefix(n);
  }
}

// git for Windows exits with 141 when its output pipe was closed, as its POSIX self does.
bool ended_by_closed_pipe(unsigned status) { return status == 141; }

// Nothing to do on Windows.
void ignore_closed_pipes() {}  // a closed pipe is an error code on Windows, never a signal

// Binary mode stops the C runtime from writing each "\n" as "\r\n", so bytes pass through
// unchanged.
void binary_standard_streams() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::error_code ec;
  // A relative path is resolved against the current folder.
  const std::filesystem::path path = std::filesystem::absolute(program, ec);  // never looked up on PATH
  if (ec) return fail(ec.message());
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win::last_error();
  // A folder is refused with the system's access-denied text.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(win::error_text(ERROR_ACCESS_DENIED));
  auto null_in = win::open_null_device(GENERIC_READ);
  if (!null_in) return null_in.failure();
  auto null_out = win::open_null_device(GENERIC_WRITE);
  if (!null_out) return null_out.failure();
  win::ChildLaunch how;
  how.program = path;
  // argv[0] is the absolute path.
  how.args.push_back(path_text(path));
  how.args.insert(how.args.end(), args.begin(), args.end());
  how.std_in = null_in->get();
  how.std_out = null_out->get();
  // Standard output and standard error share one null-device handle.
  how.std_err = null_out->get();
  how.detached = true;
  auto started = win::start_child(how);
  if (!started) return started.failure();
  return {};  // not waited for: the handles close here, the program runs on
}

}  // namespace ibis::platform
