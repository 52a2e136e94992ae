#include "update/feed.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "testing/temp_dir.h"

namespace ibis::update {
namespace {

const std::string kSha(64, 'a');

std::string feed(const std::string& members) { return "{" + members + "}"; }
std::string good_members(const std::string& sha = kSha) {
  return R"("version":"0.82.0","file":"ibis-git-setup.exe","url":"https://example.test/s.exe","size":12,"sha256":")" + sha + "\"";
}

TEST(ReadFeed, ReadsTheRecordIgnoringOtherMembersInAnyOrder) {
  auto u = read_feed(R"({"sha256":")" + kSha + R"(","size":18446744073709551615,"notes":{"x":[1]},"url":"https://h/f","file":"f","version":"1.0"})");
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u->version, "1.0");
  EXPECT_EQ(u->file, "f");
  EXPECT_EQ(u->url, "https://h/f");
  EXPECT_EQ(u->size, 18446744073709551615u);
  EXPECT_EQ(u->sha256, kSha);
}

TEST(ReadFeed, UpperCaseDigestIsStoredLowerCase) {
  const std::string mixed = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";
  auto u = read_feed(feed(good_members(mixed)));
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u->sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
}

TEST(ReadFeed, UnusableValuesAreLatestJson) {
  const std::string bad[] = {
      R"({"version":"0.82.0","file":"f","url":"http://example.test/s.exe","size":1,"sha256":")" + kSha + "\"}",
      R"({"version":"0.82.0","file":"f","url":"HTTPS://example.test/s.exe","size":1,"sha256":")" + kSha + "\"}",
      R"({"version":"","file":"f","url":"https://example.test/s.exe","size":1,"sha256":")" + kSha + "\"}",
      feed(good_members(std::string(63, 'a'))),
      feed(good_members(std::string(65, 'a'))),
      feed(good_members(std::string(63, 'a') + "g")),
      feed(good_members(std::string(62, 'a') + "\xC3\xA9")),
  };
  for (const auto& body : bad) {
    auto u = read_feed(body);
    ASSERT_FALSE(u) << body;
    EXPECT_EQ(u.error(), "latest.json") << body;
  }
}

TEST(ReadFeed, RecordProblemsGiveTheReadersText) {
  struct Case {
    std::string body;
    std::string says;
  };
  const Case cases[] = {
      {R"({"version":"0.82.0","file":"f","url":"https://h/f","size":1})", "missing member `sha256`"},
      {feed(good_members() + R"(,"version":"0.83.0")"), "duplicate member `version`"},
      {R"({"version":"0.82.0","file":"f","url":"https://h/f","size":-1,"sha256":")" + kSha + "\"}", "`size`"},
      {R"({"version":"0.82.0","file":"f","url":"https://h/f","size":1.5,"sha256":")" + kSha + "\"}", "`size`"},
      {R"({"version":"0.82.0","file":"f","url":"https://h/f","size":"1","sha256":")" + kSha + "\"}", "`size`"},
      {R"({"version":0.82,"file":"f","url":"https://h/f","size":1,"sha256":")" + kSha + "\"}", "`version`"},
      {"[]", "expected the update record"},
      {"{\"version\":", "parse error"},
      {"", "parse error"},
      {feed(good_members()) + "x", "parse error"},
  };
  for (const auto& c : cases) {
    auto u = read_feed(c.body);
    ASSERT_FALSE(u) << c.body;
    EXPECT_NE(u.error().find(c.says), std::string::npos) << u.error();
    EXPECT_NE(u.error(), "latest.json");
  }
}

TEST(InstallerName, TakesTheLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"setup.exe", "setup.exe"},
      {"dl/0.82/setup.exe", "setup.exe"},
      {"dl\\0.82\\setup.exe", "setup.exe"},
      {"../setup.exe", "setup.exe"},
      {"/abs/setup", "setup"},
      {"dir/setup/", "setup"},
      {"dir/setup/.", "setup"},
      {"..", nullptr},
      {"dir/..", nullptr},
      {"", nullptr},
      {"/", nullptr},
      {".", nullptr},
      {"\\", nullptr},
  };
  for (const auto& [file, name] : cases) {
    const auto got = installer_name(file);
    if (name) EXPECT_EQ(got, std::optional<std::string>(name)) << file;
    else EXPECT_EQ(got, std::nullopt) << file;
  }
}

TEST(FeedBase, OverrideWinsAndLosesItsTrailingSlashes) {
  EXPECT_EQ(feed_base(std::nullopt, "https://built.in/dl/"), "https://built.in/dl");
  EXPECT_EQ(feed_base("https://127.0.0.1:9/x//", "https://built.in"), "https://127.0.0.1:9/x");
  EXPECT_EQ(feed_base("https://bad\xFF", "https://built.in"), "https://built.in");
}

TEST(KindOfCopy, MarkerFilesBesideTheExecutable) {
  testing::TempDir dir;
  const auto exe = dir / "ibis-git";
  testing::write_file(exe, "x");
  EXPECT_EQ(kind_of_copy(exe), Copy::Portable);
  EXPECT_EQ(kind_of_copy(std::nullopt), Copy::Unknown);
  const std::string uninstall = "uninstall" + std::string(platform::kProgramSuffix);
  std::filesystem::create_directory(dir / uninstall);
  EXPECT_EQ(kind_of_copy(exe), Copy::Portable);  // a folder of that name does not count
  std::filesystem::remove(dir / uninstall);
  testing::write_file(dir / uninstall, "");
  EXPECT_EQ(kind_of_copy(exe), Copy::Installed);
  std::filesystem::create_directory(dir / "packaged");
  EXPECT_EQ(kind_of_copy(exe), Copy::Installed);  // again only a regular file counts
  std::filesystem::remove(dir / "packaged");
  testing::write_file(dir / "packaged", "");
  EXPECT_EQ(kind_of_copy(exe), Copy::Packaged);

  EXPECT_EQ(feed_file(Copy::Installed), "latest-setup.json");
  EXPECT_EQ(feed_file(Copy::Portable), "latest-portable.json");
  EXPECT_EQ(feed_file(Copy::Packaged), "latest-setup.json");
  EXPECT_EQ(feed_file(Copy::Unknown), "latest-setup.json");
}

}  // namespace
}  // namespace ibis::update
