#pragma once
// History listings that stay open: one `log` run of the whole history per listing, read a page at a
// time as the list asks for more. Between pages git waits on its full pipe, so the next page costs
// only its own commits instead of a walk from the top to where it starts (as `log --skip` does).
//
// The listings live in a small registry owned by the command table's handlers: `log_open` starts
// one, `log_next` reads its next page, `log_close` ends it. Closing a listing, dropping the
// registry, or closing the application (close_all) kills its git.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "runner/runner.h"

namespace ibis::git {

// The failure of a listing that is not open: closed, ended by the application's close, or never
// opened. The listing's number and kListingNotOpenEnd follow.
inline constexpr std::string_view kListingNotOpen = "The history listing ";
inline constexpr std::string_view kListingNotOpenEnd = " is not open: it was closed or never opened";
// Listings kept at most; opening one more ends the oldest (a page that went away without closing
// its listings cannot keep gits waiting without end).
inline constexpr std::size_t kLogListingLimit = 16;

// One page: the JSON array of commits, exactly as `log` writes the same commits, and whether the
// history has ended with it.
struct LogPage {
  std::string commits;
  bool done = false;
};

// One running `log` of the whole history, from `skip` commits down, in `log`'s order and format.
class LogListing {
 public:
  // Starts git; nothing when no ref has a commit.
  static Result<std::unique_ptr<LogListing>> open(const std::filesystem::path& repo, std::uint32_t skip);
  LogListing(const LogListing&) = delete;
  LogListing& operator=(const LogListing&) = delete;
  ~LogListing() = default;  // the stream kills a git still running

  // The next `count` commits (fewer at the end). A git that fails gives its failure text, then and
  // for every later page.
  Result<LogPage> next(std::uint32_t count);
  // Kills git; a page being read ends with kCancelled. Safe from any thread.
  void stop();

 private:
  explicit LogListing(std::unique_ptr<runner::OutputStream> stream) : stream_(std::move(stream)) {}

  std::mutex read_mutex_;  // one page at a time
  std::unique_ptr<runner::OutputStream> stream_;
  std::string buffer_;  // read from git, not yet handed out: the start of the next page
  bool ended_ = false;  // git's output has ended (and git was waited for)
  std::optional<std::string> failure_;
};

// The open listings by number.
class LogListings {
 public:
  LogListings() = default;
  LogListings(const LogListings&) = delete;
  LogListings& operator=(const LogListings&) = delete;
  ~LogListings() { close_all(); }

  // {"session": number or null, "done": bool, "commits": [...]}: the first page of a new listing
  // from `skip` commits down. A listing that ended with its first page is not kept (null).
  Result<std::string> open(const std::filesystem::path& repo, std::uint32_t skip, std::uint32_t count);
  // {"done": bool, "commits": [...]}; an ended listing answers [] with done; a listing not open
  // fails with kListingNotOpen.
  Result<std::string> next(std::uint32_t session, std::uint32_t count);
  // Ends the listing and its git. Unknown numbers are ignored.
  void close(std::uint32_t session);
  // Closes every listing; none is opened after.
  void close_all();

  bool contains(std::uint32_t session) const;
  std::size_t size() const;

 private:
  // The lock covers the map only, never git's output, so close never waits for a page.
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<LogListing>> listings_;
  std::uint32_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace ibis::git
