/*
 * Tests signature parsing on crafted text, and commit_signature on real commits signed with
 * throwaway SSH keys. ParseSignatureCheck uses std::string literals with the s suffix so that
 * embedded NULs survive. SignatureKind builds raw commit objects by hand. SshVerdicts creates two
 * ed25519 keys with ssh-keygen, signs a commit, and forges a second one by rewriting its message.
 * Before each case it rewrites the allowed-signers file to steer git's verdict. These tests run
 * git and ssh-keygen as programs.
 */
#include "git/signature.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "runner/runner.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace ibis::git {
namespace {

using namespace std::string_literals;
using testing::Repo;

TEST(ParseSignatureCheck, EveryLetter) {
  const struct {
    std::string output;
    SignatureVerdict verdict;
  } cases[] = {
      {"G\0ada@example.com\0KEY\0FPR\n"s, SignatureVerdict::Good},
      {"B\0\0\0\n"s, SignatureVerdict::Bad},
      {"U\0\0KEY\0FPR\n"s, SignatureVerdict::Unknown},
      {"X\0ada\0KEY\0FPR\n"s, SignatureVerdict::Expired},
      {"Y\0ada\0KEY\0FPR\n"s, SignatureVerdict::ExpiredKey},
      {"R\0ada\0KEY\0FPR\n"s, SignatureVerdict::Revoked},
      {"E\0\0KEY\0\n"s, SignatureVerdict::CannotCheck},
      {"N\0\0\0\n"s, SignatureVerdict::None},
      {"Q\0\0\0\n"s, SignatureVerdict::CannotCheck},
      {""s, SignatureVerdict::CannotCheck},
  };
  // Only the letter decides the verdict: 'E', an unknown 'Q' and empty output all land on
  // CannotCheck.
  for (const auto& c : cases) {
    const auto check = parse_signature_check(c.output);
    EXPECT_EQ(check.verdict, c.verdict) << c.output;
  }
  // Trimming removes only the outer whitespace and the trailing newline, so the "<" and ">" inside
  // the signer are kept.
  const auto good = parse_signature_check("G\0Ada <ada@example.com>\0ABCDEF\0SHA256:xyz\n"s);
  EXPECT_EQ(good.signer, "Ada <ada@example.com>");
  EXPECT_EQ(good.key, "ABCDEF");
  EXPECT_EQ(good.fingerprint, "SHA256:xyz");
  // Output cut short after the signer leaves key and fingerprint empty.
  const auto short_output = parse_signature_check("U\0only"s);
  EXPECT_EQ(short_output.signer, "only");
  EXPECT_EQ(short_output.key, "");
}

TEST(SignatureKind, FromTheArmor) {
  // A minimal header block; each case appends the part that decides the kind.
  const std::string head = "tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\nauthor A <a@b> 1 +0000\ncommitter A <a@b> 1 +0000\n";
  const struct {
    const char* what;
    std::string object;
    std::optional<SignatureKind> kind;
  } cases[] = {
      {"unsigned", head + "\nmessage\n", std::nullopt},
      {"ssh", head + "gpgsig -----BEGIN SSH SIGNATURE-----\n U1NIU0lH\n -----END SSH SIGNATURE-----\n\nm\n", SignatureKind::Ssh},
      {"openpgp", head + "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQ\n -----END PGP SIGNATURE-----\n\nm\n", SignatureKind::Gpg},
      {"x509", head + "gpgsig -----BEGIN SIGNED MESSAGE-----\n MIIG\n -----END SIGNED MESSAGE-----\n\nm\n", SignatureKind::X509},
      {"sha256 repository", head + "gpgsig-sha256 -----BEGIN SSH SIGNATURE-----\n x\n\nm\n", SignatureKind::Ssh},
      {"only in the message", head + "\ngpgsig -----BEGIN SSH SIGNATURE-----\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // In "only in the message", gpgsig comes after the blank line and must be ignored; "sha256
  // repository" uses the gpgsig-sha256 header.
  for (const auto& c : cases) EXPECT_EQ(signature_kind(c.object), c.kind) << c.what;
}

// A key pair made with ssh-keygen in the test's own folder.
std::filesystem::path make_key(const testing::TempDir& dir, const std::string& name) {
  runner::Command c;
  c.program = "ssh-keygen";
  // -N "" gives the key an empty passphrase, so git can sign without a prompt. -C sets the key's
  // comment to name, and -f places both files in the test folder.
  c.args = {"-q", "-t", "ed25519", "-N", "", "-C", name, "-f", (dir / name).string()};
  auto made = runner::run_captured(c);
  // A failure is reported through the process's err text or the runner's error, but the path is
  // returned anyway.
  EXPECT_TRUE(made && made->status == 0) << (made ? made->err : made.error());
  return dir / name;
}

// Commits signed with an SSH key against the allowed-signers file as each case writes it.
TEST(CommitSignature, SshVerdicts) {
  testing::TempDir keys;
  const auto key = make_key(keys, "signer");
  const auto other = make_key(keys, "other");
  const auto allowed = keys / "allowed_signers";
  // The public key text is used to build allowed-signers lines of the form "<principal> <public
  // key>".
  const std::string key_pub = testing::read_file(key.string() + ".pub");
  const std::string other_pub = testing::read_file(other.string() + ".pub");

  Repo repo;
  const std::string unsigned_commit = repo.commit("plain", {{"a.txt", "a\n"}});
  // Signing is set up for this repository only: SSH format, with the private key's path as the
  // signing key.
  repo.git({"config", "gpg.format", "ssh"});
  repo.git({"config", "user.signingkey", key.string()});
  repo.write("a.txt", "signed\n");
  // -S signs this one commit with the configured key.
  repo.git({"commit", "-q", "-a", "-S", "-m", "signed"});
  const std::string signed_commit = repo.head();
  // The same commit with another message under the old signature: it no longer matches.
  std::string object = repo.git({"cat-file", "commit", signed_commit});
  // The last "signed\n" is the message, which sits after the gpgsig header. Only the message
  // changes, and the old signature stays.
  object.replace(object.rfind("signed\n"), 7, "forged\n");
  testing::write_file(keys / "forged", object);
  // -w stores the edited bytes as a new commit object. pop_back drops the newline after the
  // printed hash.
  std::string forged = repo.git({"hash-object", "-t", "commit", "-w", (keys / "forged").string()});
  forged.pop_back();

  // Without an allowed-signers file git cannot check an SSH signature at all.
  auto unchecked = commit_signature(repo.path(), signed_commit);
  ASSERT_TRUE(unchecked) << unchecked.error();
  EXPECT_EQ(unchecked->kind, SignatureKind::Ssh);
  EXPECT_EQ(unchecked->check.verdict, SignatureVerdict::CannotCheck);
  // git's explanation reaches message through on_segment and names the setting that is missing.
  EXPECT_NE(unchecked->message.find("allowedSignersFile"), std::string::npos) << unchecked->message;

  // From here on git can check SSH signatures. Each case writes its own allowed-signers text
  // before checking.
  repo.git({"config", "gpg.ssh.allowedSignersFile", allowed.string()});
  const struct {
    const char* what;
    std::string allowed;
    // A reference to the commit strings above, which outlive the cases array.
    const std::string& commit;
    SignatureVerdict verdict;
    const char* signer;
  } cases[] = {
      {"good", "ada@example.com " + key_pub, signed_commit, SignatureVerdict::Good, "ada@example.com"},
      {"no entry for the key", "", signed_commit, SignatureVerdict::Unknown, ""},
      // git reads a key the file does not list as unknown, not as bad.
      {"only another key allowed", "ada@example.com " + other_pub, signed_commit, SignatureVerdict::Unknown, ""},
      {"forged", "ada@example.com " + key_pub, forged, SignatureVerdict::Bad, ""},
  };
  for (const auto& c : cases) {
    testing::write_file(allowed, c.allowed);
    auto s = commit_signature(repo.path(), c.commit);
    ASSERT_TRUE(s) << c.what << ": " << s.error();
    EXPECT_EQ(s->kind, SignatureKind::Ssh) << c.what;
    EXPECT_EQ(s->check.verdict, c.verdict) << c.what;
    EXPECT_EQ(s->check.signer, c.signer) << c.what;
    // For every verdict except Bad, the fingerprint must start with "SHA256:"; a Bad one is not
    // checked.
    if (c.verdict != SignatureVerdict::Bad) {
      EXPECT_TRUE(s->check.fingerprint.starts_with("SHA256:")) << c.what;
    }
  }

  testing::write_file(allowed, "ada@example.com " + key_pub);
  auto good = commit_signature(repo.path(), signed_commit);
  ASSERT_TRUE(good) << good.error();
  // kind and verdict appear with the lower-case names from kind_name and verdict_name.
  const auto json = nlohmann::json::parse(commit_signature_json(*good));
  EXPECT_EQ(json.at("kind"), "ssh");
  EXPECT_EQ(json.at("verdict"), "good");
  EXPECT_EQ(json.at("signer"), "ada@example.com");

  // An unsigned commit needs no verifier.
  auto plain = commit_signature(repo.path(), unsigned_commit);
  ASSERT_TRUE(plain) << plain.error();
  // An unsigned commit has no kind, keeps verdict None, and serialises kind as null.
  EXPECT_FALSE(plain->kind);
  EXPECT_EQ(plain->check.verdict, SignatureVerdict::None);
  const auto none = nlohmann::json::parse(commit_signature_json(*plain));
  EXPECT_EQ(none.at("kind"), nullptr);
  EXPECT_EQ(none.at("verdict"), "none");
}

TEST(CommitSignature, RefusedAndUnknownCommits) {
  Repo repo;
  repo.commit("base", {{"a.txt", "a\n"}});
  const auto target = repo.path() / "written.txt";
  // A revision that looks like an option must fail without creating the file it names.
  auto option = commit_signature(repo.path(), "--output=" + target.string());
  ASSERT_FALSE(option);
  EXPECT_EQ(option.error(), "Invalid revision: --output=" + target.string());
  EXPECT_FALSE(std::filesystem::exists(target));
  // A hash that is not in the repository fails at cat-file; only a non-empty error is required.
  auto missing = commit_signature(repo.path(), "0123456789abcdef0123456789abcdef01234567");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
}  // namespace ibis::git
