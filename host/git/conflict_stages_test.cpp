#include "git/conflict_stages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace ibis::git {
namespace {

using namespace std::string_literals;
using testing::Repo;

enum class Op { Merge, Rebase, CherryPick };

// f.txt holds `base`; feature changes it to `theirs`, main to `ours`; then the operation stops on
// the conflict with main's version as ours.
struct Conflicted {
  Repo repo;
  Conflicted(Op op, const std::string& base, const std::string& ours, const std::string& theirs,
             const std::string& style = "") {
    if (!style.empty()) repo.git({"config", "merge.conflictStyle", style});
    repo.commit("base", {{"f.txt", base}, {"other.txt", "x\n"}});
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.commit("theirs", {{"f.txt", theirs}});
    repo.git({"checkout", "-q", "main"});
    repo.commit("ours", {{"f.txt", ours}});
    std::vector<std::string> args;
    if (op == Op::Merge) args = {"merge", "-q", "feature"};
    if (op == Op::CherryPick) args = {"cherry-pick", "feature"};
    if (op == Op::Rebase) {
      repo.git({"checkout", "-q", "feature"});
      args = {"rebase", "main"};
    }
    EXPECT_NE(testing::git_status(repo.path(), args), 0);
  }
  std::string file() const { return testing::read_file(repo.path() / "f.txt"); }
};

TEST(ParseUnmerged, KeepsOnlyTheExactPathsWellFormedEntries) {
  const std::string out =
      "100644 aaa 1\tdir\0"s "100644 bbb 2\tdir/f\0"s "100755 ccc 3\tdir\0"s "100644 ddd 4\tdir\0"s "junk\0"s;
  const auto entries = parse_unmerged(out, "dir");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].mode, "100644");
  EXPECT_EQ(entries[0].object, "aaa");
  EXPECT_EQ(entries[0].stage, 1);
  EXPECT_EQ(entries[1].mode, "100755");
  EXPECT_EQ(entries[1].stage, 3);
  EXPECT_TRUE(parse_unmerged("", "dir").empty());
}

// Whatever the operation, style or later edit of the working file, the sides are the committed bytes.
TEST(ConflictStages, SidesAreTheCommittedBytes) {
  const struct {
    const char* name;
    Op op;
    std::string style, base, ours, theirs;
  } cases[] = {
      {"merge", Op::Merge, "", "a\nb\nc\n", "a\nB1\nc\n", "a\nB2\nc\n"},
      {"rebase", Op::Rebase, "", "a\nb\nc\n", "a\nB1\nc\n", "a\nB2\nc\n"},
      {"cherry-pick", Op::CherryPick, "", "a\nb\nc\n", "a\nB1\nc\n", "a\nB2\nc\n"},
      {"diff3 style", Op::Merge, "diff3", "1\n2\n3\n4\n", "0\n2\n3\nX\n", "9\n2\n3\nY\n"},
      {"zdiff3 style", Op::Merge, "zdiff3", "a\nb\n", "a\nsame\nours\n", "a\nsame\ntheirs\n"},
      {"no final newline on one side", Op::Merge, "", "a\nb\n", "a\nours", "a\ntheirs\n"},
      {"CRLF", Op::Merge, "", "a\r\nb\r\n", "a\r\nours\r\n", "a\r\ntheirs\r\n"},
      {"Latin-1", Op::CherryPick, "", "caf\xE9\n", "caf\xE9 cr\xE8me\n", "caf\xE9 au lait\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Conflicted d(c.op, c.base, c.ours, c.theirs, c.style);
    d.repo.write("f.txt", "edited by hand after the conflict\n");
    auto stages = conflict_stages(d.repo.path(), "f.txt");
    ASSERT_TRUE(stages) << stages.error();
    // During a rebase, HEAD is main (the branch rebased onto) and theirs the commit replayed.
    EXPECT_EQ(stages->base, c.base);
    EXPECT_EQ(stages->ours, c.ours);
    EXPECT_EQ(stages->theirs, c.theirs);
    EXPECT_FALSE(stages->binary);
  }
}

TEST(ConflictStages, JsonEscapesBytesThatAreNotUtf8) {
  ConflictStages stages{std::nullopt, "caf\xE9\r\n", "x", false};
  EXPECT_EQ(conflict_stages_json(stages), R"({"base":null,"ours":"caf\u0000E9\r\n","theirs":"x","binary":false})");
  EXPECT_EQ(text::unescape_bytes("caf\0E9\r\n"s), "caf\xE9\r\n");
}

TEST(ConflictStages, AbsentSidesAndBinaryContent) {
  {
    SCOPED_TRACE("added on both sides");
    Repo repo;
    repo.commit("base", {{"other.txt", "x\n"}});
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.commit("theirs", {{"f.txt", "theirs\n"}});
    repo.git({"checkout", "-q", "main"});
    repo.commit("ours", {{"f.txt", "ours\n"}});
    EXPECT_NE(testing::git_status(repo.path(), {"merge", "-q", "feature"}), 0);
    auto stages = conflict_stages(repo.path(), "f.txt");
    ASSERT_TRUE(stages) << stages.error();
    EXPECT_EQ(stages->base, std::nullopt);
    EXPECT_EQ(stages->ours, "ours\n");
    EXPECT_EQ(stages->theirs, "theirs\n");
  }
  {
    SCOPED_TRACE("deleted on theirs");
    Repo repo;
    repo.commit("base", {{"f.txt", "base\n"}});
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.git({"rm", "-q", "f.txt"});
    repo.git({"commit", "-q", "-m", "theirs deletes"});
    repo.git({"checkout", "-q", "main"});
    repo.commit("ours", {{"f.txt", "ours\n"}});
    EXPECT_NE(testing::git_status(repo.path(), {"merge", "-q", "feature"}), 0);
    auto stages = conflict_stages(repo.path(), "f.txt");
    ASSERT_TRUE(stages) << stages.error();
    EXPECT_EQ(stages->base, "base\n");
    EXPECT_EQ(stages->ours, "ours\n");
    EXPECT_EQ(stages->theirs, std::nullopt);
  }
  {
    SCOPED_TRACE("binary");
    Conflicted d(Op::Merge, "a\0b"s, "a\0ours"s, "a\0theirs"s);
    auto stages = conflict_stages(d.repo.path(), "f.txt");
    ASSERT_TRUE(stages) << stages.error();
    EXPECT_TRUE(stages->binary);
    EXPECT_EQ(stages->ours, "a\0ours"s);
  }
}

TEST(ConflictStages, FileNotInConflictFails) {
  Conflicted d(Op::Merge, "a\n", "b\n", "c\n");
  auto stages = conflict_stages(d.repo.path(), "other.txt");
  ASSERT_FALSE(stages);
  EXPECT_EQ(stages.error(), "other.txt is not in conflict");
}

TEST(ResolveConflict, WritesTheBytesAndStagesThem) {
  const std::string result = "caf\xE9\r\nboth\r\nno final newline";
  Conflicted d(Op::Merge, "a\n", "b\n", "c\n");
  ASSERT_TRUE(resolve_conflict(d.repo.path(), "f.txt", result));
  EXPECT_EQ(d.file(), result);
  EXPECT_EQ(d.repo.git({"cat-file", "blob", ":0:f.txt"}), result);
  EXPECT_EQ(d.repo.git({"ls-files", "-u"}), "");
  EXPECT_EQ(d.repo.git({"ls-files", "-s", "--", "f.txt"}).substr(0, 6), "100644");
  const std::string cached = d.repo.git({"diff", "--cached"});
  EXPECT_EQ(cached.find("<<<<<<<"), std::string::npos) << cached;
  EXPECT_EQ(d.repo.git({"status", "--porcelain"}), "M  f.txt\n");
  d.repo.git({"commit", "-q", "--no-edit"});
  EXPECT_EQ(d.repo.git({"show", "HEAD:f.txt"}), result);
}

TEST(ResolveConflict, KeepsOursExecutableMode) {
  Repo repo;
  repo.commit("base", {{"run.sh", "echo a\n"}});
  repo.git({"update-index", "--chmod=+x", "--", "run.sh"});
  repo.git({"commit", "-q", "-m", "executable"});
  repo.git({"checkout", "-q", "-b", "feature"});
  repo.write("run.sh", "echo theirs\n");
  repo.git({"commit", "-q", "-am", "theirs"});
  repo.git({"checkout", "-q", "main"});
  repo.write("run.sh", "echo ours\n");
  repo.git({"commit", "-q", "-am", "ours"});
  EXPECT_NE(testing::git_status(repo.path(), {"merge", "-q", "feature"}), 0);
  ASSERT_TRUE(resolve_conflict(repo.path(), "run.sh", "echo both\n"));
  EXPECT_EQ(repo.git({"ls-files", "-s", "--", "run.sh"}).substr(0, 6), "100755");
  EXPECT_EQ(testing::read_file(repo.path() / "run.sh"), "echo both\n");
}

TEST(ResolveConflict, RefusesAFileNotInConflictAndWritesNothing) {
  Conflicted d(Op::Merge, "a\n", "b\n", "c\n");
  const std::string index_before = d.repo.git({"ls-files", "-s"});
  auto resolved = resolve_conflict(d.repo.path(), "other.txt", "changed\n");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), "other.txt is not in conflict");
  EXPECT_EQ(testing::read_file(d.repo.path() / "other.txt"), "x\n");
  EXPECT_EQ(d.repo.git({"ls-files", "-s"}), index_before);
}

// Through the command table as the page uses it: the escaped side it is given, sent back as the
// result, becomes the same bytes in the file.
TEST(ConflictStageCommands, EscapedBytesComeBackAsTheSameBytes) {
  Conflicted d(Op::Merge, "caf\xE9\r\n", "caf\xE9 cr\xE8me\r\nno newline", "caf\xE9 au lait\r\n");
  bridge::CommandTable table;
  register_conflict_stage_commands(table);
  const auto no_channels = [](std::string_view, const nlohmann::json*) -> Result<std::shared_ptr<bridge::Channel>> {
    return fail("no channels here");
  };
  const auto call = [&](const char* name, const nlohmann::json& json) -> Result<std::string> {
    const auto* command = table.find(name);
    if (!command) return fail("no such command");
    auto args = bridge::decode_args(*command, json, no_channels);
    if (!args) return args.failure();
    return command->handler(*args);
  };
  auto stages = call("conflict_stages", {{"repo", d.repo.root()}, {"path", "f.txt"}});
  ASSERT_TRUE(stages) << stages.error();
  const auto sides = nlohmann::json::parse(*stages);
  EXPECT_EQ(sides.at("ours").get<std::string>(), "caf\0E9 cr\0E8me\r\nno newline"s);
  EXPECT_EQ(sides.at("binary"), false);
  auto resolved = call("resolve_conflict", {{"repo", d.repo.root()}, {"path", "f.txt"}, {"content", sides.at("ours")}});
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(*resolved, "null");
  EXPECT_EQ(d.file(), "caf\xE9 cr\xE8me\r\nno newline");
  auto again = call("conflict_stages", {{"repo", d.repo.root()}, {"path", "f.txt"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "f.txt is not in conflict");
}

}  // namespace
}  // namespace ibis::git
