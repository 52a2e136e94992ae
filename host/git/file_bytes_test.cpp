/*
 * Tests for reading one side of a file comparison, run against real repositories with picture-like
 * binary contents. They check base64 encoding against known outputs, the mapping from source
 * names, and the bytes read from the working tree, the index and revisions for added, modified and
 * deleted files. They also check the size limit and its JSON form, the refusal of paths outside
 * the repository and of revisions that look like options, and the command as the page calls it.
 */
#include "git/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace ibis::git {
namespace {

using namespace std::string_literals;
using testing::Repo;
namespace fs = std::filesystem;

// Picture-like bytes: the PNG signature, a NUL and bytes that are not UTF-8.
const std::string kBefore = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe before"s;
// This has the same prefix as `kBefore` but a different tail and length, so any mix-up between
// sides shows in the comparisons.
const std::string kAfter = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x80\x81 after, longer"s;

// On failure this records the error and returns "<failed>", so the comparison that follows fails
// too and shows where.
std::string bytes_of(const Result<FileBytes>& r) {
  EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
  return r ? r->bytes : std::string("<failed>");
}

// The empty input and inputs of one, two, three and four bytes cover every padding case. The other
// rows check NUL and high bytes.
TEST(EncodeBase64, Table) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"\0\xff\x80"s, "AP+A"}, {"\x89PNG\r\n\x1a\n"s, "iVBORw0KGgo="},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_base64(c.in), c.out) << c.in;
}

TEST(ByteSource, Names) {
  EXPECT_EQ(byte_source("worktree"), ByteSource::WorkingTree);
  EXPECT_EQ(byte_source("index"), ByteSource::Index);
  EXPECT_EQ(byte_source("revision"), ByteSource::Revision);
  EXPECT_EQ(byte_source("HEAD"), std::nullopt);
  EXPECT_EQ(byte_source(""), std::nullopt);
}

// Each side of an added, a modified and a deleted picture, exactly as git holds it.
TEST(FileBytes, SidesOfAddedModifiedAndDeletedPictures) {
  // Builds the fixture. `logo.png` is committed as `kBefore`, staged as `kAfter` and changed in
  // the working tree to `kAfter` plus "!". `new.png` exists only in the working tree, and
  // `old.png` is removed from both the index and the working tree.
  Repo repo;
  const std::string first = repo.commit("pictures", {{"img/logo.png", kBefore}, {"old.png", kBefore}});
  repo.write("img/logo.png", kAfter);
  repo.git({"add", "img/logo.png"});
  repo.write("img/logo.png", kAfter + "!");
  repo.write("new.png", kAfter);
  repo.git({"rm", "-q", "old.png"});

  const auto at = [&](ByteSource source, const std::optional<std::string>& rev, const std::string& path) {
    return file_bytes(repo.path(), source, rev, path);
  };
  // Modified: committed, staged and working copies differ.
  EXPECT_EQ(bytes_of(at(ByteSource::Revision, "HEAD", "img/logo.png")), kBefore);
  EXPECT_EQ(bytes_of(at(ByteSource::Revision, first, "img/logo.png")), kBefore);
  EXPECT_EQ(bytes_of(at(ByteSource::Index, std::nullopt, "img/logo.png")), kAfter);
  EXPECT_EQ(bytes_of(at(ByteSource::WorkingTree, std::nullopt, "img/logo.png")), kAfter + "!");
  // The size of a working-tree file comes from the file itself, which is one byte longer than the
  // staged copy.
  const auto sized = at(ByteSource::WorkingTree, std::nullopt, "img/logo.png");
  ASSERT_TRUE(sized.ok());
  EXPECT_EQ(sized->size, kAfter.size() + 1);
  EXPECT_FALSE(sized->too_large);
  // Added: only in the working tree.
  EXPECT_EQ(bytes_of(at(ByteSource::WorkingTree, std::nullopt, "new.png")), kAfter);
  // `new.png` is untracked, so neither git source can find it.
  EXPECT_FALSE(at(ByteSource::Index, std::nullopt, "new.png").ok());
  EXPECT_FALSE(at(ByteSource::Revision, "HEAD", "new.png").ok());
  // Deleted: only in the commit.
  EXPECT_EQ(bytes_of(at(ByteSource::Revision, "HEAD", "old.png")), kBefore);
  EXPECT_FALSE(at(ByteSource::Index, std::nullopt, "old.png").ok());
  const auto gone = at(ByteSource::WorkingTree, std::nullopt, "old.png");
  ASSERT_FALSE(gone.ok());
  // A file deleted from the working tree fails when its path is resolved, not when the path is
  // checked.
  EXPECT_EQ(gone.error(), "No such file in the working tree: old.png");
  // Reading changed nothing.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "MM img/logo.png\nD  old.png\n?? new.png\n");
}

// The blob holds 64 bytes and the working-tree file holds 65, so both a limit below each size and
// a limit at or above it can be tried.
TEST(FileBytes, LargerThanTheLimitIsFlaggedNotRead) {
  Repo repo;
  const std::string big(64, 'x');
  repo.commit("big", {{"big.png", big}});
  repo.write("big.png", big + "y");
  for (const auto source : {ByteSource::WorkingTree, ByteSource::Index, ByteSource::Revision}) {
    // "HEAD" is passed for every source. Only the revision source reads it.
    const auto over = file_bytes(repo.path(), source, "HEAD", "big.png", 32);
    ASSERT_TRUE(over.ok()) << over.error();
    EXPECT_TRUE(over->too_large);
    EXPECT_TRUE(over->bytes.empty());
    // Even when nothing is read, `size` is the full size: the working tree reports 65 from the
    // file itself, and git reports 64 from `cat-file -s`.
    EXPECT_EQ(over->size, source == ByteSource::WorkingTree ? 65u : 64u);
    // A limit of 65 is exactly the working-tree size and above the blob size. Neither counts as
    // too large, because only sizes above the limit do.
    const auto exact = file_bytes(repo.path(), source, "HEAD", "big.png", 65);
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_FALSE(exact->too_large);
  }
  const auto over = file_bytes(repo.path(), ByteSource::Revision, "HEAD", "big.png", 32);
  // A side that is too large is sent with a null `data` field and its full size.
  EXPECT_EQ(nlohmann::json::parse(file_bytes_json(*over)), nlohmann::json({{"size", 64}, {"tooLarge", true}, {"data", nullptr}}));
  const auto read = file_bytes(repo.path(), ByteSource::Revision, "HEAD", "big.png");
  // With the default limit, the 64-byte blob is read in full and arrives as base64.
  EXPECT_EQ(nlohmann::json::parse(file_bytes_json(*read))["data"], encode_base64(big));
}

// Nothing outside the repository, and nothing git would read as an option.
TEST(FileBytes, RefusesPathsOutsideAndOptionLikeRevisions) {
  testing::TempDir dir;
  // The repository sits inside `dir`, so "../repo/a.png" would lead back into it. It is still
  // refused, because ".." is refused before anything is resolved.
  Repo repo(dir.path() / "repo");
  repo.commit("one", {{"a.png", kBefore}});
  testing::TempDir outside;
  testing::write_file(outside.path() / "secret.png", "secret");
  // One link leads outside the repository and must be refused. The other stays inside and must be
  // read like the file it points to.
  fs::create_symlink(outside.path() / "secret.png", repo.path() / "link-out.png");
  fs::create_symlink(repo.path() / "a.png", repo.path() / "link-in.png");
  fs::create_directory(repo.path() / "folder");

  // A link that stays inside the repository is followed and gives the target's bytes.
  EXPECT_EQ(bytes_of(file_bytes(repo.path(), ByteSource::WorkingTree, std::nullopt, "link-in.png")), kBefore);
  const struct {
    ByteSource source;
    std::optional<std::string> rev;
    std::string path;
    std::string error;
  } refused[] = {
      {ByteSource::WorkingTree, std::nullopt, "link-out.png", "Not a file inside the repository: link-out.png"},
      {ByteSource::WorkingTree, std::nullopt, "../repo/a.png", "Not a file inside the repository: ../repo/a.png"},
      {ByteSource::WorkingTree, std::nullopt, (outside.path() / "secret.png").string(),
       "Not a file inside the repository: " + (outside.path() / "secret.png").string()},
      {ByteSource::WorkingTree, std::nullopt, "folder", "Not a file inside the repository: folder"},
      {ByteSource::WorkingTree, std::nullopt, "", "Not a file inside the repository: "},
      {ByteSource::Index, std::nullopt, "../outside.png", "Not a file inside the repository: ../outside.png"},
      {ByteSource::Revision, "HEAD", "a/../../x.png", "Not a file inside the repository: a/../../x.png"},
      {ByteSource::Revision, "--output=/tmp/x", "a.png", "Invalid revision: --output=/tmp/x"},
      {ByteSource::Revision, "-p", "a.png", "Invalid revision: -p"},
      {ByteSource::Revision, std::nullopt, "a.png", "Invalid revision: "},
      {ByteSource::Revision, "", "a.png", "Invalid revision: "},
  };
  // Every case fails with its exact error text. The revision cases fail on the revision, because
  // their paths are valid.
  for (const auto& c : refused) {
    const auto r = file_bytes(repo.path(), c.source, c.rev, c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  // A path that starts with '-' is a file name like any other.
  repo.commit("dash", {{"-n.png", kAfter}});
  EXPECT_EQ(bytes_of(file_bytes(repo.path(), ByteSource::Revision, "HEAD", "-n.png")), kAfter);
  EXPECT_EQ(bytes_of(file_bytes(repo.path(), ByteSource::Index, std::nullopt, "-n.png")), kAfter);
  EXPECT_EQ(bytes_of(file_bytes(repo.path(), ByteSource::WorkingTree, std::nullopt, "-n.png")), kAfter);
}

// The command as the page calls it: base64 bytes, and one failure text for a bad source.
TEST(FileBytesCommand, AnswersBase64AndRefusesAnUnknownSource) {
  Repo repo;
  repo.commit("one", {{"a.png", kBefore}});
  bridge::CommandTable table;
  register_file_bytes_command(table);
  ASSERT_EQ(table.commands().size(), 1u);
  const auto& command = table.commands().front();
  EXPECT_EQ(command.name, "file_bytes");
  const auto call = [&](const std::string& source, const nlohmann::json& rev) -> Result<std::string> {
    // Arguments go through `decode_args` as the page's JSON would arrive, so `rev` can be null for
    // the index.
    auto args = bridge::decode_args(command, {{"repo", repo.root()}, {"source", source}, {"rev", rev}, {"path", "a.png"}}, {});
    if (!args) return args.failure();
    return command.handler(*args);
  };
  const auto read = call("revision", "HEAD");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(nlohmann::json::parse(*read),
            nlohmann::json({{"size", kBefore.size()}, {"tooLarge", false}, {"data", encode_base64(kBefore)}}));
  const auto index = call("index", nullptr);
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_EQ(nlohmann::json::parse(*index)["data"], encode_base64(kBefore));
  // "HEAD" is a revision, not a source name, so it is refused with the command's own error text.
  const auto odd = call("HEAD", nullptr);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error(), "Invalid argument `source` for command `file_bytes`: HEAD");
}

}  // namespace
}  // namespace ibis::git
