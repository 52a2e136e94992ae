// The small readers behind a conflict and a commit's details: a side's last commit, a blob size,
// signed numbers, the commit header; and the records written from them.
#include <charconv>
#include <cstdlib>

#include "fuzz.h"
#include "base/parse.h"
#include "git/commit_detail.h"
#include "git/diff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  const std::string_view in = fuzz::bytes(data, size);

  // Signed numbers against the C library's reading of the same digits.
  if (const auto n = parse::parse_i64(in)) {
    const std::string copy(in);
    FUZZ_CHECK(!copy.empty() && copy.find_first_not_of("+-0123456789") == std::string::npos);
    errno = 0;
    char* end = nullptr;
    const long long c = std::strtoll(copy.c_str(), &end, 10);
    FUZZ_CHECK(errno == 0 && end == copy.c_str() + copy.size() && c == *n);
  }

  git::ConflictInfo info;
  const auto side = git::parse_side_commit(in);
  info.ours.name = "HEAD";
  info.ours.time = side.time;
  info.ours.commit = side.commit;
  info.ours.size = git::parse_blob_size(in);
  info.theirs = info.ours;
  info.theirs.name = std::string(in.substr(0, 40));
  info.diff = std::string(in);
  const auto json = FUZZ_JSON(git::conflict_info_json(info));
  FUZZ_CHECK(json.is_object() && json.at("diff").is_string());

  auto detail = git::parse_commit_header(in);
  if (detail) {
    FUZZ_CHECK(text::trim(detail->message) == detail->message);
    for (const auto& p : detail->parents) FUZZ_CHECK(!p.empty() && p.find(' ') == std::string::npos);
    detail->files.push_back({detail->author, detail->email, "R"});
    const auto d = FUZZ_JSON(git::commit_detail_json(*detail));
    FUZZ_CHECK(d.at("parents").size() == detail->parents.size());
  } else {
    FUZZ_CHECK(detail.error() == "Cannot read the commit");
  }
  return 0;
}
