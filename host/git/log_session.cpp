#include "git/log_session.h"

#include <algorithm>
#include <cstring>

#include "git/log.h"
#include "git/runner.h"

namespace ibis::git {

namespace {

constexpr char kRecordEnd = '\x1e';
constexpr std::size_t kReadChunk = std::size_t{1} << 16;
// As `log` reserves: a commit's JSON is about 240 bytes.
constexpr std::size_t kReservePerCommit = 320;
constexpr std::size_t kReserveCommits = 20000;

std::string not_open(std::uint32_t session) {
  return std::string(kListingNotOpen) + std::to_string(session) + std::string(kListingNotOpenEnd);
}

// {"session":…,"done":…,"commits":…} around a page; `session` is left out when absent.
std::string page_json(const std::optional<std::string>& session, LogPage&& page) {
  std::string out;
  out.reserve(page.commits.size() + 48);
  out.append("{");
  if (session) out.append("\"session\":").append(*session).append(",");
  out.append("\"done\":").append(page.done ? "true" : "false").append(",\"commits\":");
  out.append(page.commits);
  out.append("}");
  return out;
}

}  // namespace

Result<std::unique_ptr<LogListing>> LogListing::open(const std::filesystem::path& repo, std::uint32_t skip) {
  auto walk = history_walk_args(repo);
  if (!walk) return walk.failure();
  if (!*walk) return std::unique_ptr<LogListing>();
  // The same run as `log`'s pages, without their end: git goes on while the list reads.
  Command c = base_git_command(repo);
  c.args.insert(c.args.end(), {"-c", "log.showSignature=false", "log"});
  c.args.insert(c.args.end(), (*walk)->begin(), (*walk)->end());
  if (skip > 0) c.args.push_back("--skip=" + std::to_string(skip));
  c.args.emplace_back(kLogFormat);
  auto stream = open_git(c);
  if (!stream) return stream.failure();
  return std::unique_ptr<LogListing>(new LogListing(std::move(*stream)));
}

Result<LogPage> LogListing::next(std::uint32_t count) {
  std::lock_guard lock(read_mutex_);
  if (failure_) return fail(*failure_);
  // The page ends after its count-th record mark; what follows stays for the next page. Records are
  // counted by their marks as git wrote them, so pages hold what `log -n --skip` pages hold.
  std::size_t end = 0;
  std::uint32_t records = 0;
  auto chunk = std::make_unique<char[]>(kReadChunk);
  while (records < count) {
    const auto mark = buffer_.find(kRecordEnd, end);
    if (mark != std::string::npos) {
      ++records;
      end = mark + 1;
      continue;
    }
    if (ended_) {
      end = buffer_.size();
      break;
    }
    const std::size_t n = stream_->read(chunk.get(), kReadChunk);
    if (n > 0) {
      buffer_.append(chunk.get(), n);
      continue;
    }
    ended_ = true;
    auto finished = finish_git(*stream_);
    if (!finished) {
      failure_ = finished.error();
      buffer_.clear();
      return finished.failure();
    }
  }
  LogJsonStream page(std::min<std::size_t>(records, kReserveCommits) * kReservePerCommit + 16);
  page.feed(std::string_view(buffer_).substr(0, end));
  buffer_.erase(0, end);
  // Only git's LF after the last record may be left once git has ended.
  const bool done = ended_ && buffer_.find(kRecordEnd) == std::string::npos;
  return LogPage{page.finish(), done};
}

void LogListing::stop() { stream_->kill(); }

Result<std::string> LogListings::open(const std::filesystem::path& repo, std::uint32_t skip, std::uint32_t count) {
  auto opened = LogListing::open(repo, skip);
  if (!opened) return opened.failure();
  if (!*opened) return std::string(R"({"session":null,"done":true,"commits":[]})");
  std::shared_ptr<LogListing> listing = std::move(*opened);
  std::uint32_t id = 0;
  std::shared_ptr<LogListing> evicted;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(std::string(kCancelled));
    id = next_id_++;
    listings_.emplace(id, listing);
    if (listings_.size() > kLogListingLimit) {
      evicted = std::move(listings_.begin()->second);
      listings_.erase(listings_.begin());
    }
  }
  // Registered before its first page, so a close of the application meanwhile stops it too.
  if (evicted) evicted->stop();
  auto page = listing->next(count);
  if (!page || page->done) {
    std::lock_guard lock(mutex_);
    listings_.erase(id);
  }
  if (!page) return page.failure();
  const bool kept = !page->done;
  return page_json(kept ? std::optional<std::string>(std::to_string(id)) : std::optional<std::string>("null"),
                   std::move(*page));
}

Result<std::string> LogListings::next(std::uint32_t session, std::uint32_t count) {
  std::shared_ptr<LogListing> listing;
  {
    std::lock_guard lock(mutex_);
    const auto it = listings_.find(session);
    if (it == listings_.end()) return fail(not_open(session));
    listing = it->second;
  }
  auto page = listing->next(count);
  if (!page) return page.failure();
  return page_json(std::nullopt, std::move(*page));
}

void LogListings::close(std::uint32_t session) {
  std::shared_ptr<LogListing> listing;
  {
    std::lock_guard lock(mutex_);
    const auto it = listings_.find(session);
    if (it == listings_.end()) return;
    listing = std::move(it->second);
    listings_.erase(it);
  }
  // A page being read holds the listing too: it ends at once and releases git after.
  listing->stop();
}

void LogListings::close_all() {
  std::map<std::uint32_t, std::shared_ptr<LogListing>> listings;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    listings.swap(listings_);
  }
  for (auto& [id, listing] : listings) listing->stop();
}

bool LogListings::contains(std::uint32_t session) const {
  std::lock_guard lock(mutex_);
  return listings_.contains(session);
}

std::size_t LogListings::size() const {
  std::lock_guard lock(mutex_);
  return listings_.size();
}

}  // namespace ibis::git
