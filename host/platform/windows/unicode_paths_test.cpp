// Non-ASCII paths crossing the bridge on Windows: the page's UTF-8 JSON, the argument decoder's
// path, then the wide-character file calls and a child's working folder; and the same through the
// program's own command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/path.h"
#include "bridge/bridge.h"
#include "platform/files.h"
#include "platform/process.h"
#include "runner/runner.h"
#include "testing/temp_dir.h"

namespace ibis::platform {
namespace {

using nlohmann::json;

std::string helper() { return path_text(executable_path()->parent_path() / "windows_child_helper.exe"); }

// The names as the system stores them, in UTF-16: no code page in between.
const std::wstring kFolder = L"\u00dcn\u00efc\u00f8d\u00e9";  // Ünïcødé
const std::wstring kFile = L"\u6587\u4ef6.txt";                // 文件.txt

TEST(UnicodePaths, CrossTheBridgeIntoFilesAndAChildsFolder) {
  bridge::CommandTable table;
  table.add({"write", bridge::Runs::Task, {{"path", bridge::ArgType::Text}, {"text", bridge::ArgType::Text}},
             [](const bridge::Args& a) -> Result<std::string> {
               auto w = FileWriter::create(a.path("path"));
               if (!w) return w.failure();
               if (auto ok = w->write(a.text("text")); !ok) return ok.failure();
               if (auto ok = w->finish(); !ok) return ok.failure();
               return std::string("null");
             }});
  table.add({"read", bridge::Runs::Task, {{"path", bridge::ArgType::Text}}, [](const bridge::Args& a) -> Result<std::string> {
               auto bytes = read_file(a.path("path"));
               if (!bytes) return bytes.failure();
               return json(bytes->value_or("<missing>")).dump();
             }});
  table.add({"cwd", bridge::Runs::Task, {{"folder", bridge::ArgType::Text}}, [](const bridge::Args& a) -> Result<std::string> {
               runner::Command c;
               c.program = helper();
               c.args = {"cwd"};
               c.folder = a.path("folder");
               auto r = runner::run_captured(c);
               if (!r) return r.failure();
               return json(r->out).dump();
             }});
  bridge::WorkerPool pool;
  bridge::Bridge bridge(table, pool);
  const auto none = [](std::string_view, const json*) -> Result<std::shared_ptr<bridge::Channel>> {
    return fail("no channels here");
  };

  ibis::testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / kFolder;
  std::filesystem::create_directory(folder);
  // What the page sends: UTF-8 text, once as it is and once with JSON's \u escapes.
  const std::string file = path_text(folder / kFile);
  const std::string escaped = json(file).dump(-1, ' ', true);
  ASSERT_EQ(escaped.find("\xE6\x96\x87"), std::string::npos) << escaped;

  auto written = bridge.call_here("write", json::parse(R"({"path":)" + escaped + R"(,"text":"Grüße"})"), none);
  ASSERT_TRUE(written) << written.error();
  // The file has its real name on disk.
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().wstring());
  EXPECT_EQ(names, std::vector<std::wstring>{kFile});

  auto read = bridge.call_here("read", json{{"path", file}}, none);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(json::parse(*read), "Grüße");

  auto cwd = bridge.call_here("cwd", json{{"folder", path_text(folder)}}, none);
  ASSERT_TRUE(cwd) << cwd.error();
  EXPECT_EQ(utf8_path(json::parse(*cwd).get<std::string>()), folder);
}

// The program's command line is UTF-16 on Windows: a JSON argument with a non-ASCII path reaches
// the command whole (main()'s own arguments would have lost it to the code page).
TEST(UnicodePaths, SurviveTheProgramsCommandLine) {
  const char* binary = std::getenv("IBIS_GIT_BINARY");
  if (!binary) GTEST_SKIP() << "IBIS_GIT_BINARY is not set";
  std::string program = binary;
  if (program.starts_with("/")) program = "Z:" + program;  // wine's view of the build machine's files
  ibis::testing::TempDir dir;
  const std::filesystem::path repo = dir.path() / kFolder;
  std::filesystem::create_directory(repo);
  runner::Command c;
  c.program = program;
  // Adding an ignore pattern with no paths to check needs no git: it writes .gitignore itself.
  c.args = {"--call", "ignore_paths",
            json{{"repo", path_text(repo)}, {"patterns", {path_text(kFile)}}, {"paths", json::array()}}.dump()};
  c.env = {{"PATH", "C:\\windows\\system32"}};
  auto r = runner::run_captured(c);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->err, "");
  EXPECT_EQ(r->status, 0u);
  EXPECT_EQ(r->out, "[]\n");
  auto ignore = read_file(repo / L".gitignore");
  ASSERT_TRUE(ignore) << ignore.error();
  EXPECT_EQ(ignore->value_or("<missing>"), path_text(kFile) + "\n");
}

}  // namespace
}  // namespace ibis::platform
