#include "git/name_status.h"

#include <gtest/gtest.h>

#include <string>

namespace ibis::git {
namespace {

using namespace std::string_literals;

// Entries rendered as "code path<-old" lines so a table row reads like the list itself.
std::string render(std::string_view bytes) {
  std::string out;
  for (const auto& e : parse_name_status(bytes)) {
    out.append(e.code).append(" ").append(e.path);
    if (e.old_path) out.append("<-").append(*e.old_path);
    out.append("\n");
  }
  return out;
}

TEST(NameStatus, ReadsTable) {
  const struct {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"one change", "M\0a.txt\0"s, "M a.txt\n"},
      {"rename score dropped, new name is the path", "R100\0a.txt\0b.txt\0"s, "R b.txt<-a.txt\n"},
      {"copy with partial score", "C75\0src.c\0copy.c\0"s, "C copy.c<-src.c\n"},
      {"several, in order", "A\0new\0D\0gone\0T\0link\0M\0z\0"s, "A new\nD gone\nT link\nM z\n"},
      {"doubled NULs skipped", "\0\0M\0\0a\0\0"s, "M a\n"},
      {"unknown letter with digits", "X12\0odd\0"s, "X odd\n"},
      {"spaces and non-ASCII kept whole", "A\0dir with space/\xc3\xbc ber.txt\0"s,
       "A dir with space/\xc3\xbc ber.txt\n"},
      {"last token without NUL", "M\0a.txt"s, "M a.txt\n"},
      {"status without path dropped", "M\0a\0D\0"s, "M a\n"},
      {"rename without new name dropped", "M\0a\0R100\0old\0"s, "M a\n"},
      {"only a status", "M"s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.bytes), c.expected) << c.what;
}

TEST(NameStatus, ReaderGivesEntriesOneAtATimeAndStaysEnded) {
  const auto bytes = "M\0a\0R\0b\0"s;
  NameStatusReader r(bytes);
  auto e = r.next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->path, "a");
  EXPECT_FALSE(r.next());
  EXPECT_FALSE(r.next());
}

// A path that is not UTF-8 keeps its byte, in the escaped form the page sends back.
TEST(NameStatus, WritesSharedRecord) {
  const auto bytes = "R090\0a.txt\0b.txt\0M\0c\xff.txt\0"s;
  JsonWriter w;
  w.begin_array();
  for (const auto& e : parse_name_status(bytes)) write_status_entry(w, e);
  w.end_array();
  EXPECT_EQ(w.str(),
            R"([{"path":"b.txt","old_path":"a.txt","code":"R"},)"
            R"({"path":"c\u0000FF.txt","old_path":null,"code":"M"}])");
}

}  // namespace
}  // namespace ibis::git
