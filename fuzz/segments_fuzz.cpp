// The standard-error segment splitter: however the stream is cut into reads, the same segments
// come out, and segments with their ends give back the stream.
#include <vector>

#include "fuzz.h"
#include "runner/runner.h"

namespace {

struct Segment {
  std::string text;
  bool lf;
  bool operator==(const Segment&) const = default;
};

std::vector<Segment> split(std::string_view stream, std::string_view cuts) {
  std::vector<Segment> out;
  const ibis::runner::SegmentSplitter::Sink sink = [&](std::string_view s, bool lf) {
    out.push_back({std::string(s), lf});
  };
  ibis::runner::SegmentSplitter splitter;
  std::size_t at = 0;
  for (const char c : cuts) {
    if (at >= stream.size()) break;
    const std::size_t n = 1 + static_cast<unsigned char>(c) % 64;
    const auto piece = stream.substr(at, n);
    splitter.feed(piece, sink);
    at += piece.size();
  }
  splitter.feed(stream.substr(at), sink);
  splitter.finish(sink);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ibis;
  // The first part gives the read sizes, the rest is the stream.
  fuzz::Pieces pieces(fuzz::bytes(data, size), '\xff');
  const std::string_view cuts = pieces.next();
  const std::string_view stream = pieces.rest();

  const auto whole = split(stream, {});
  const auto cut = split(stream, cuts);
  FUZZ_CHECK(whole == cut);

  std::string rebuilt;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    rebuilt += whole[i].text;
    FUZZ_CHECK(whole[i].text.find_first_of("\r\n") == std::string::npos);
    const bool last_unended = i + 1 == whole.size() && !stream.empty() && stream.back() != '\n' && stream.back() != '\r';
    if (!last_unended) rebuilt += whole[i].lf ? '\n' : '\r';
  }
  FUZZ_CHECK(rebuilt == stream);

  for (const auto& s : whole) {
    const std::string decoded = text::lossy_utf8(s.text);
    const std::string_view trimmed = text::trim(decoded);
    if (runner::keep_stderr_line(trimmed, s.lf)) FUZZ_CHECK(s.lf && !trimmed.empty());
  }
  return 0;
}
