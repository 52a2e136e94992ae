// History edits against real git: the plans, the stops, abort and autostash, compared with the
// branch, trees and file bytes before and after.
#include "git/rebase_edit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "git/action.h"
#include "git/action_test_support.h"
#include "testing/git_fixture.h"
#include "testing/recording_channel.h"
#include "testing/temp_dir.h"

#ifndef IBIS_TODO_EDITOR
#error "IBIS_TODO_EDITOR must be set by the build"
#endif

namespace ibis::git {
namespace {

using testing::Repo;

// Strips trailing line ends, so git output compares directly with hashes and ref names.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Three files, one commit each (a.txt, b.txt, c.txt), on top of a first commit.
struct History {
  Repo repo;
  std::string root, a, b, c;
  // Each commit builds on the previous one, so the branch is root, a, b, c in a straight line and
  // the range from root holds exactly a, b and c.
  History() {
    root = repo.commit("start", {{"base.txt", "base\n"}});
    a = repo.commit("add a", {{"a.txt", "a\n"}});
    b = repo.commit("add b", {{"b.txt", "b\n"}});
    c = repo.commit("add c", {{"c.txt", "c\n"}});
  }
  std::string rev(const std::string& what) const { return trimmed(repo.git({"rev-parse", what})); }
  // Subjects from HEAD down to (not including) the first commit.
  std::vector<std::string> subjects() const {
    std::vector<std::string> out;
    std::string log = repo.git({"log", "--format=%s", "HEAD", "^" + root});
    for (std::size_t at = 0; at < log.size();) {
      const auto end = log.find('\n', at);
      out.push_back(log.substr(at, end - at));
      at = end == std::string::npos ? log.size() : end + 1;
    }
    return out;
  }
  // %B prints the stored message, and git log adds one more newline after it.
  std::string message(const std::string& what) const { return repo.git({"log", "-1", "--format=%B", what}); }
};

struct Run {
  Result<std::string> result;
  std::vector<std::string> progress;
  // A failed result counts as not stopped; otherwise the answer's "stopped" field decides.
  bool stopped() const { return result && nlohmann::json::parse(*result).at("stopped").get<bool>(); }
};

// The base, steps and autostash flag fill RebasePlan in its field order. IBIS_TODO_EDITOR is the
// program path the build provides, used as git's sequence editor.
Run edit(const Repo& repo, const std::string& base, std::vector<EditStep> steps, bool autostash = false) {
  testing::RecordingChannel progress;
  Run r{rebase_interactive(repo.path(), {base, std::move(steps), autostash}, IBIS_TODO_EDITOR, progress.channel), {}};
  r.progress = progress.texts();
  return r;
}

bool rebasing(const Repo& repo) {
  const auto dir = trimmed(repo.git({"rev-parse", "--git-path", "rebase-merge"}));
  // The printed path may be relative to the repository or absolute, so both forms are tried.
  return std::filesystem::exists(repo.path() / dir) || std::filesystem::exists(dir);
}

// ---- The sequence-editor mode.

TEST(TodoEditor, CopiesThePreparedFileOverTheTodoOnly) {
  testing::TempDir dir;
  const auto folder = dir / "private";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  const auto source = folder / "todo";
  testing::write_file(source, "pick 0123\n");
  std::filesystem::permissions(source, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto target = dir / "git-rebase-todo";
  testing::write_file(target, "git's own list\n");
  testing::ScopedEnv env(std::string(kTodoSourceVariable), source.string().c_str());

  std::string error;
  EXPECT_EQ(run_todo_editor({target.string()}, error), 0) << error;
  EXPECT_EQ(testing::read_file(target), "pick 0123\n");

  // Every other use is refused, and the target keeps its bytes.
  const auto other = dir / "COMMIT_EDITMSG";
  testing::write_file(other, "message\n");
  const std::vector<std::pair<std::vector<std::string>, std::filesystem::path>> refused = {
      {{other.string()}, other},
      {{}, target},
      {{target.string(), target.string()}, target},
      {{(dir / "missing" / "git-rebase-todo").string()}, target},
  };
  // The target is reset to known bytes first, so any stray copy by a refused call would show in
  // the final check.
  testing::write_file(target, "kept\n");
  for (const auto& [args, kept] : refused) {
    error.clear();
    EXPECT_EQ(run_todo_editor(args, error), 2);
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(testing::read_file(other), "message\n");
  EXPECT_EQ(testing::read_file(target), "kept\n");
}

// The prepared file itself is 0600, but its folder grants read and execute to group and others, so
// only the folder check refuses it.
TEST(TodoEditor, RefusesAPreparedFileOthersCouldReachOrNone) {
  testing::TempDir dir;
  const auto target = dir / "git-rebase-todo";
  testing::write_file(target, "kept\n");
  const auto open_folder = dir / "open";
  std::filesystem::create_directory(open_folder);
  std::filesystem::permissions(open_folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
  testing::write_file(open_folder / "todo", "drop 0123\n");
  std::filesystem::permissions(open_folder / "todo", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The four sources are the variable unset, a relative name, the file in the open folder, and a
  // path that does not exist.
  for (const std::optional<std::string>& source :
       {std::optional<std::string>(), std::optional<std::string>("todo"), std::optional<std::string>((open_folder / "todo").string()),
        std::optional<std::string>((dir / "none").string())}) {
    testing::ScopedEnv env(std::string(kTodoSourceVariable), source ? source->c_str() : nullptr);
    std::string error;
    EXPECT_EQ(run_todo_editor({target.string()}, error), 2) << source.value_or("unset");
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(testing::read_file(target), "kept\n");
}

TEST(TodoEditor, CommandQuotesTheProgramPathForTheShell) {
  // A space inside the quotes needs no escaping; the second case shows a quote closed, escaped and
  // reopened.
  EXPECT_EQ(todo_editor_command("/opt/ibis git/ibis-git"), "'/opt/ibis git/ibis-git' --rebase-todo-editor");
  EXPECT_EQ(todo_editor_command("/tmp/it's/ibis-git"), "'/tmp/it'\\''s/ibis-git' --rebase-todo-editor");
}

TEST(EditSteps, ParsesStepsAndRefusesAnythingElse) {
  const std::string h(40, 'a');
  auto ok = parse_steps({"pick " + h, "reword " + h}, {"", "new"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)[0].action, "pick");
  EXPECT_FALSE((*ok)[0].message);
  EXPECT_EQ((*ok)[1].message, "new");
  // Refused in turn: exec is not an accepted action, HEAD and --all are not hashes, "pick" lacks a
  // commit, a trailing word spoils the hash, and "Pick" has the wrong case.
  const std::vector<std::vector<std::string>> bad = {
      {"exec " + h}, {"pick HEAD"}, {"pick --all"}, {"pick"}, {"pick " + h + " x"}, {"Pick " + h}};
  for (const auto& steps : bad) EXPECT_FALSE(parse_steps(steps, {""})) << steps[0];
  // One step with no message fails the count check, even though the step itself is valid.
  EXPECT_FALSE(parse_steps({"pick " + h}, {}));
}

// ---- The commits that can be edited.

TEST(HistoryRange, ListsTheBranchFromACommitWithWhatIsPushed) {
  // Pushing a as the remote's main and then fetching makes origin/main hold a, so only a counts as
  // pushed.
  History h;
  testing::TempDir remote_dir;
  testing::git(remote_dir.path(), {"init", "-q", "--bare"});
  h.repo.git({"remote", "add", "origin", remote_dir.path().string()});
  h.repo.git({"push", "-q", "origin", h.a + ":refs/heads/main"});
  h.repo.git({"fetch", "-q", "origin"});
  // The subject is the first line only, and the message comes back without its trailing newline.
  h.repo.commit("Zweite Zeile\n\nÄnderung mit Umlauten.\n\nNoch ein Absatz.", {{"d.txt", "d\n"}});

  auto out = history_range(h.repo.path(), h.a);
  ASSERT_TRUE(out) << out.error();
  const auto json = nlohmann::json::parse(*out);
  EXPECT_EQ(json.at("base"), h.root);
  const auto& commits = json.at("commits");
  // The four commits are a, b, c and the new d, oldest first, with base root excluded.
  ASSERT_EQ(commits.size(), 4u);
  EXPECT_EQ(commits[0].at("hash"), h.a);
  EXPECT_EQ(commits[0].at("subject"), "add a");
  EXPECT_TRUE(commits[0].at("pushed").get<bool>());
  EXPECT_FALSE(commits[1].at("pushed").get<bool>());
  EXPECT_EQ(commits[3].at("subject"), "Zweite Zeile");
  EXPECT_EQ(commits[3].at("message"), "Zweite Zeile\n\nÄnderung mit Umlauten.\n\nNoch ein Absatz.");

  auto from_root = history_range(h.repo.path(), h.root);
  ASSERT_TRUE(from_root) << from_root.error();
  // The first commit has no parent, so base is JSON null.
  EXPECT_TRUE(nlohmann::json::parse(*from_root).at("base").is_null());
}

TEST(HistoryRange, RefusesMergesOtherBranchesAndADetachedHead) {
  History h;
  // side forks from a, so its commit is not an ancestor of main and merge-base answers 1.
  h.repo.git({"switch", "-q", "-c", "side", h.a});
  const auto side = h.repo.commit("side", {{"s.txt", "s\n"}});
  h.repo.git({"switch", "-q", "main"});

  auto other = history_range(h.repo.path(), side);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "The commit " + side.substr(0, 8) + " is not on the current branch");

  // The --no-ff merge puts a merge commit on main, which every range from b now crosses.
  h.repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  const auto merge = h.repo.head();
  auto across = history_range(h.repo.path(), h.b);
  ASSERT_FALSE(across);
  EXPECT_EQ(across.error(), "The commits include the merge " + merge.substr(0, 8) +
                                ", and editing history across merges is not supported");

  h.repo.git({"switch", "-q", "--detach", h.c});
  auto detached = history_range(h.repo.path(), h.b);
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error(), "HEAD is detached: check out a branch to edit its history");
  // "--all" fails the hash check before git is run at all.
  EXPECT_FALSE(history_range(h.repo.path(), "--all"));
}

// ---- Runs.

struct PlanCase {
  std::string name;
  // Steps from the History's a, b, c (by letter) with messages.
  std::vector<std::tuple<std::string, char, std::string>> steps;
  std::vector<std::string> subjects;  // newest first, afterwards
  std::vector<std::string> files;     // that exist afterwards
};

TEST(RebaseInteractive, EachActionAloneAndCombined) {
  // Each case starts from a fresh History and rebases onto root. In "reorder, fixup, reword and
  // drop", c is reworded and moved first, a is fixed into it and b is dropped, leaving one commit
  // "c zuerst" holding a.txt and c.txt.
  const std::vector<PlanCase> cases = {
      {"nothing changed", {{"pick", 'a', ""}, {"pick", 'b', ""}, {"pick", 'c', ""}}, {"add c", "add b", "add a"}, {"a.txt", "b.txt", "c.txt"}},
      {"reword", {{"pick", 'a', ""}, {"reword", 'b', "Неу b\n\nЗweiter Absatz\n\nDritter"}, {"pick", 'c', ""}},
       {"add c", "Неу b", "add a"}, {"a.txt", "b.txt", "c.txt"}},
      {"squash", {{"pick", 'a', ""}, {"squash", 'b', "a and b"}, {"pick", 'c', ""}}, {"add c", "a and b"}, {"a.txt", "b.txt", "c.txt"}},
      {"fixup", {{"pick", 'a', ""}, {"pick", 'b', ""}, {"fixup", 'c', ""}}, {"add b", "add a"}, {"a.txt", "b.txt", "c.txt"}},
      {"drop", {{"pick", 'a', ""}, {"drop", 'b', ""}, {"pick", 'c', ""}}, {"add c", "add a"}, {"a.txt", "c.txt"}},
      {"move up", {{"pick", 'a', ""}, {"pick", 'c', ""}, {"pick", 'b', ""}}, {"add b", "add c", "add a"}, {"a.txt", "b.txt", "c.txt"}},
      {"drop the oldest and squash the rest",
       {{"drop", 'a', ""}, {"pick", 'b', ""}, {"squash", 'c', "b und c"}}, {"b und c"}, {"b.txt", "c.txt"}},
      {"reorder, fixup, reword and drop",
       {{"reword", 'c', "c zuerst"}, {"fixup", 'a', ""}, {"drop", 'b', ""}}, {"c zuerst"}, {"a.txt", "c.txt"}},
      {"a squash ends with the message of the last squash",
       {{"pick", 'a', ""}, {"squash", 'b', ""}, {"squash", 'c', "all three\n\nÜber alles."}}, {"all three"}, {"a.txt", "b.txt", "c.txt"}},
      {"drop everything", {{"drop", 'a', ""}, {"drop", 'b', ""}, {"drop", 'c', ""}}, {}, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    History h;
    const auto tree_before = h.rev("HEAD^{tree}");
    std::vector<EditStep> steps;
    for (const auto& [action, letter, message] : tc.steps) {
      // Any letter other than a or b maps to c.
      const std::string& commit = letter == 'a' ? h.a : letter == 'b' ? h.b : h.c;
      steps.push_back({action, commit, message.empty() ? std::nullopt : std::optional<std::string>(message)});
    }
    const auto run = edit(h.repo, h.root, steps);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_FALSE(run.stopped());
    EXPECT_FALSE(rebasing(h.repo));
    EXPECT_EQ(h.subjects(), tc.subjects);
    EXPECT_EQ(trimmed(h.repo.git({"symbolic-ref", "HEAD"})), "refs/heads/main");
    for (const auto* f : {"a.txt", "b.txt", "c.txt"}) {
      const bool expected = std::find(tc.files.begin(), tc.files.end(), f) != tc.files.end();
      EXPECT_EQ(std::filesystem::exists(h.repo.path() / f), expected) << f;
    }
    // When all three files survive, the content is unchanged, so the tree hash must match the one
    // from before.
    if (tc.files.size() == 3) {
      EXPECT_EQ(h.rev("HEAD^{tree}"), tree_before);
    }
    EXPECT_EQ(trimmed(h.repo.git({"status", "--porcelain"})), "");
    // With every step a plain pick, git keeps the original commits, so HEAD stays at c.
    if (tc.name == "nothing changed") {
      EXPECT_EQ(h.repo.head(), h.c);
    }
  }
}

// d is reworded and moved first, a is squashed into b with a new message, and c is dropped,
// leaving two commits above root.
TEST(RebaseInteractive, ReordersSquashesRewordsAndDropsInOneRun) {
  History h;
  const auto d = h.repo.commit("add d", {{"d.txt", "d\n"}});
  const auto run = edit(h.repo, h.root,
                        {{"reword", d, {"d zuerst\n\nmit Absatz"}},
                         {"pick", h.b, {}},
                         {"squash", h.a, {"b und a\n\nzusammen"}},
                         {"drop", h.c, {}}});
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_FALSE(run.stopped());
  EXPECT_EQ(h.subjects(), (std::vector<std::string>{"b und a", "d zuerst"}));
  // The stored message is "b und a\n\nzusammen\n", since commit_message ends it with one line
  // feed, and %B adds one more.
  EXPECT_EQ(h.message("HEAD"), "b und a\n\nzusammen\n\n");
  EXPECT_EQ(h.message("HEAD~1"), "d zuerst\n\nmit Absatz\n\n");
  // The squashed commit holds both a's and b's changes, and nothing from the dropped c.
  EXPECT_EQ(h.repo.git({"show", "HEAD", "--format=", "--name-only"}), "a.txt\nb.txt\n");
  EXPECT_EQ(h.repo.git({"show", "HEAD~1", "--format=", "--name-only"}), "d.txt\n");
  EXPECT_FALSE(std::filesystem::exists(h.repo.path() / "c.txt"));
}

TEST(RebaseInteractive, KeepsMessagesByteForByteAndTheAuthor) {
  History h;
  // The message already ends in one line feed, which commit_message keeps as the single final one,
  // so log shows it plus git's extra newline.
  const std::string message = "Überschrift mit Ümlauten ✓\n\nErster Absatz,\nzweite Zeile.\n\n- Punkt\n- 点\n";
  const auto run = edit(h.repo, h.root, {{"pick", h.a, std::nullopt}, {"reword", h.b, message}, {"pick", h.c, std::nullopt}});
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(h.message("HEAD~1"), message + "\n");
  // Name, email and author time of the reworded copy match the original b, since with_message
  // reuses them.
  EXPECT_EQ(h.repo.git({"log", "-1", "--format=%an <%ae> %at", "HEAD~1"}),
            h.repo.git({"log", "-1", "--format=%an <%ae> %at", h.b}));
  // The older commit is untouched.
  EXPECT_EQ(h.rev("HEAD~2"), h.a);
}

TEST(RebaseInteractive, RefusesBadPlansAndChangesNothing) {
  History h;
  const std::string other(40, 'f');
  // In order: c left out, a twice, a foreign hash (shown as ffffffff), a squash first, a fixup
  // after only a drop, a reword whose message trims to empty, and a last squash with no message.
  const std::vector<std::pair<std::vector<EditStep>, std::string>> plans = {
      {{{"pick", h.a, {}}, {"pick", h.b, {}}}, "The plan leaves out commits; the branch has changed meanwhile"},
      {{{"pick", h.a, {}}, {"pick", h.a, {}}, {"pick", h.c, {}}}, "The commit " + h.a.substr(0, 8) + " appears twice"},
      {{{"pick", other, {}}, {"pick", h.b, {}}, {"pick", h.c, {}}}, "The commit ffffffff is not among the commits to edit"},
      {{{"squash", h.a, {"x"}}, {"pick", h.b, {}}, {"pick", h.c, {}}},
       "The first commit kept cannot be squashed or fixed up: there is no commit before it to join"},
      {{{"drop", h.a, {}}, {"fixup", h.b, {}}, {"pick", h.c, {}}},
       "The first commit kept cannot be squashed or fixed up: there is no commit before it to join"},
      {{{"pick", h.a, {}}, {"reword", h.b, {" \n"}}, {"pick", h.c, {}}}, "The new message of " + h.b.substr(0, 8) + " is empty"},
      {{{"pick", h.a, {}}, {"squash", h.b, {}}, {"pick", h.c, {}}}, "The message of the squashed commits is empty"},
  };
  for (const auto& [steps, error] : plans) {
    const auto run = edit(h.repo, h.root, steps);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), error);
    EXPECT_EQ(h.repo.head(), h.c);
  }
  // A base that is not the parent of the oldest commit.
  const auto wrong_base = edit(h.repo, h.a, {{"pick", h.a, {}}, {"pick", h.b, {}}, {"pick", h.c, {}}});
  EXPECT_FALSE(wrong_base.result);
  EXPECT_EQ(h.repo.head(), h.c);
  EXPECT_FALSE(rebasing(h.repo));
}

TEST(RebaseInteractive, RefusesAMergeInTheRange) {
  History h;
  h.repo.git({"switch", "-q", "-c", "side", h.a});
  const auto side = h.repo.commit("side", {{"s.txt", "s\n"}});
  h.repo.git({"switch", "-q", "main"});
  h.repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  const auto merge = h.repo.head();
  // The range from root crosses the merge, so the run fails before any plan check, and HEAD stays
  // on the merge.
  const auto run = edit(h.repo, h.root, {{"pick", h.a, {}}});
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), "The commits include the merge " + merge.substr(0, 8) +
                                    ", and editing history across merges is not supported");
  EXPECT_EQ(h.repo.head(), merge);
}

TEST(RebaseInteractive, AConflictWhileReorderingStopsAndContinuesAfterResolving) {
  Repo repo;
  const auto root = repo.commit("start", {{"f.txt", "one\n"}});
  const auto x = repo.commit("two", {{"f.txt", "one\ntwo\n"}});
  const auto y = repo.commit("three", {{"f.txt", "one\ntwo\nthree\n"}});
  // y added "three" after "two", which is absent on root, so picking y first conflicts and the run
  // stops.
  const auto run = edit(repo, root, {{"pick", y, {}}, {"reword", x, {"zwei, später"}}});
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_TRUE(run.stopped());
  EXPECT_TRUE(rebasing(repo));
  EXPECT_NE(repo.git({"diff", "--name-only", "--diff-filter=U"}).find("f.txt"), std::string::npos);

  // Resolved as the conflict view does: the file written, staged, then continued.
  testing::write_file(repo.path() / "f.txt", "one\nthree\n");
  repo.git({"add", "--", "f.txt"});
  testing::RecordingChannel progress;
  auto cont = run_action(repo.path(), {"rebase", "--continue"}, std::nullopt, test::signed_out(), progress.channel);
  // The copy of x adds "two" after "one", where "three" now follows, so it conflicts again.
  ASSERT_FALSE(cont) << "the reworded commit conflicts too";
  testing::write_file(repo.path() / "f.txt", "one\ntwo\nthree\n");
  repo.git({"add", "--", "f.txt"});
  cont = run_action(repo.path(), {"rebase", "--continue"}, std::nullopt, test::signed_out(), progress.channel);
  ASSERT_TRUE(cont) << cont.error();
  EXPECT_FALSE(rebasing(repo));
  // Log order is newest first: the reworded x sits above three.
  EXPECT_EQ(repo.git({"log", "--format=%s", "HEAD", "^" + root}), "zwei, später\nthree\n");
  EXPECT_EQ(testing::read_file(repo.path() / "f.txt"), "one\ntwo\nthree\n");
}

TEST(RebaseInteractive, AbortRestoresTheBranchTreeAndLocalChangesExactly) {
  Repo repo;
  const auto root = repo.commit("start", {{"f.txt", "one\n"}, {"g.txt", "g\n"}});
  const auto x = repo.commit("two", {{"f.txt", "one\ntwo\n"}});
  const auto y = repo.commit("three", {{"f.txt", "one\ntwo\nthree\n"}});
  // The local change carries CRLF and a 0xff byte so the comparison after abort checks exact
  // bytes, not text.
  testing::write_file(repo.path() / "g.txt", "local change\r\nwith bytes \xff\n");
  testing::write_file(repo.path() / "new.txt", "untracked\n");
  const auto refs_before = repo.git({"for-each-ref"});
  const auto status_before = repo.git({"status", "--porcelain=v2"});

  // Putting y before x conflicts as in the test above, so the rebase stops with the local changes
  // stashed.
  const auto run = edit(repo, root, {{"pick", y, {}}, {"pick", x, {}}}, /*autostash=*/true);
  ASSERT_TRUE(run.result) << run.result.error();
  ASSERT_TRUE(run.stopped());

  testing::RecordingChannel progress;
  auto abort = run_action(repo.path(), {"rebase", "--abort"}, std::nullopt, test::signed_out(), progress.channel);
  ASSERT_TRUE(abort) << abort.error();
  EXPECT_FALSE(rebasing(repo));
  EXPECT_EQ(repo.head(), y);
  EXPECT_EQ(trimmed(repo.git({"symbolic-ref", "HEAD"})), "refs/heads/main");
  // for-each-ref output equal to before shows that no ref is left moved or added after the abort.
  EXPECT_EQ(repo.git({"for-each-ref"}), refs_before);
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), status_before);
  EXPECT_EQ(testing::read_file(repo.path() / "f.txt"), "one\ntwo\nthree\n");
  EXPECT_EQ(testing::read_file(repo.path() / "g.txt"), "local change\r\nwith bytes \xff\n");
  EXPECT_EQ(testing::read_file(repo.path() / "new.txt"), "untracked\n");
}

TEST(RebaseInteractive, LocalChangesNeedAutostashAndComeBackWithIt) {
  History h;
  // One staged change and one unstaged change; without autostash git refuses to start, so the
  // first run fails and changes nothing.
  testing::write_file(h.repo.path() / "a.txt", "changed a\n");
  h.repo.git({"add", "a.txt"});
  testing::write_file(h.repo.path() / "base.txt", "changed base\n");
  const std::vector<EditStep> steps = {{"pick", h.a, {}}, {"drop", h.b, {}}, {"pick", h.c, {}}};

  const auto refused = edit(h.repo, h.root, steps);
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(h.repo.head(), h.c);
  EXPECT_EQ(testing::read_file(h.repo.path() / "a.txt"), "changed a\n");

  const auto run = edit(h.repo, h.root, steps, /*autostash=*/true);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_FALSE(run.stopped());
  EXPECT_EQ(h.subjects(), (std::vector<std::string>{"add c", "add a"}));
  EXPECT_EQ(testing::read_file(h.repo.path() / "a.txt"), "changed a\n");
  EXPECT_EQ(testing::read_file(h.repo.path() / "base.txt"), "changed base\n");
  EXPECT_FALSE(std::filesystem::exists(h.repo.path() / "b.txt"));
  // An empty stash list shows the autostash was applied and removed, not left behind.
  EXPECT_EQ(h.repo.git({"stash", "list"}), "");
}

TEST(RebaseInteractive, EditStopsAfterTheCommitAndContinues) {
  History h;
  // Picking a and b onto an unchanged parent keeps their hashes, so the stop at b leaves HEAD
  // exactly at b.
  const auto run = edit(h.repo, h.root, {{"pick", h.a, {}}, {"edit", h.b, {}}, {"pick", h.c, {}}});
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_TRUE(run.stopped());
  EXPECT_EQ(h.repo.head(), h.b);
  testing::RecordingChannel progress;
  auto cont = run_action(h.repo.path(), {"rebase", "--continue"}, std::nullopt, test::signed_out(), progress.channel);
  ASSERT_TRUE(cont) << cont.error();
  EXPECT_EQ(h.repo.head(), h.c);
}

TEST(RebaseInteractive, AnEmptyCommitStops) {
  Repo repo;
  const auto root = repo.commit("start", {{"f.txt", "one\n"}});
  const auto x = repo.commit("change", {{"f.txt", "two\n"}});
  const auto y = repo.commit("back", {{"f.txt", "one\n"}});
  const auto z = repo.commit("again", {{"f.txt", "two\n"}});
  // Without "change", "again" changes nothing any more once "back" is dropped too.
  const auto run = edit(repo, root, {{"pick", x, {}}, {"drop", y, {}}, {"pick", z, {}}});
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_TRUE(run.stopped());
  testing::RecordingChannel progress;
  auto skip = run_action(repo.path(), {"rebase", "--skip"}, std::nullopt, test::signed_out(), progress.channel);
  ASSERT_TRUE(skip) << skip.error();
  // Skipping drops z, so only "change" remains above root.
  EXPECT_EQ(repo.git({"log", "--format=%s", "HEAD", "^" + root}), "change\n");
}

TEST(RebaseInteractive, FixupOfStagedChangesIntoAnOlderCommit) {
  History h;
  testing::write_file(h.repo.path() / "a.txt", "a, fixed\n");
  h.repo.git({"add", "a.txt"});
  // --fixup makes the newest commit, with the subject "fixup! add a", holding the staged a.txt
  // change.
  h.repo.git({"commit", "-q", "--fixup=" + h.a});
  const auto fix = h.repo.head();
  const auto run = edit(h.repo, h.root,
                        {{"pick", h.a, {}}, {"fixup", fix, {}}, {"pick", h.b, {}}, {"pick", h.c, {}}});
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(h.subjects(), (std::vector<std::string>{"add c", "add b", "add a"}));
  // The fix is folded into a, so a's commit now holds the fixed text and still touches only a.txt.
  EXPECT_EQ(h.repo.git({"show", "HEAD~2:a.txt"}), "a, fixed\n");
  EXPECT_EQ(h.repo.git({"show", "HEAD~2", "--format=", "--name-only"}), "a.txt\n");
}

TEST(RebaseInteractive, RefusesADetachedHeadAndAnOperationInProgress) {
  History h;
  h.repo.git({"switch", "-q", "--detach", h.c});
  const std::vector<EditStep> steps = {{"pick", h.a, {}}, {"pick", h.b, {}}, {"pick", h.c, {}}};
  auto detached = edit(h.repo, h.root, steps);
  ASSERT_FALSE(detached.result);
  EXPECT_EQ(detached.result.error(), "HEAD is detached: check out a branch to edit its history");
  h.repo.git({"switch", "-q", "main"});
  // A MERGE_HEAD file in the git directory is one of the names operation_in_progress looks for, so
  // the run is refused before any rebase starts.
  testing::write_file(h.repo.path() / ".git" / "MERGE_HEAD", h.a + "\n");
  auto busy = edit(h.repo, h.root, steps);
  ASSERT_FALSE(busy.result);
  EXPECT_EQ(busy.result.error(), "Another operation is in progress: continue or abort it first");
}

}  // namespace
}  // namespace ibis::git
