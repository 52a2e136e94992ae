#include "shell/assets.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ibis::shell {
namespace {

TEST(EmbeddedFiles, ServeTheIndexPage) {
  const EmbeddedFile* index = find_embedded("/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->path, "index.html");
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  EXPECT_NE(index->data.find("<title>Ibis Git</title>"), std::string_view::npos);
  EXPECT_EQ(find_embedded("/index.html"), index);
  EXPECT_EQ(find_embedded("index.html"), index);
}

TEST(EmbeddedFiles, AreSortedAndEveryOneIsFound) {
  const auto files = embedded_files();
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                             [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; }));
  for (const auto& f : files) EXPECT_EQ(find_embedded("/" + std::string(f.path)), &f) << f.path;
}

TEST(EmbeddedFiles, NothingOutsideTheTable) {
  for (const char* path : {"/missing.js", "/../index.html", "/./index.html", "/assets/../index.html",
                           "//index.html/", "/index.html/", "\\index.html", "/INDEX.HTML"}) {
    EXPECT_EQ(find_embedded(path), nullptr) << path;
  }
}

}  // namespace
}  // namespace ibis::shell
