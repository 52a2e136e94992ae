/*
 * Finds whether a commit is signed, with what kind of signature, and what git's verifier says
 * about it. commit_signature first reads the raw object with `cat-file commit` and lets
 * signature_kind scan its headers. Only a signed commit goes on to a `git log` run, whose %G?
 * fields parse_signature_check turns into a SignatureCheck. During that run, the text the runner
 * passes to on_segment is gathered as the message. commit_signature_json renders the result with
 * lower-case names for kind and verdict.
 */
#include "git/signature.h"

#include <array>

#include "base/json_writer.h"
#include "base/parse.h"
#include "base/text.h"
#include "git/compare.h"
#include "git/runner.h"

namespace ibis::git {

SignatureCheck parse_signature_check(std::string_view log_output) {
  std::array<std::string_view, 4> fields;
  // At most four NUL-separated fields are filled, and a shorter output leaves the rest empty.
  // Trimming removes the newline after the last field, so "G\0s\0k\0f\n" gives fingerprint "f".
  parse::split_at_most(log_output, '\0', fields);
  SignatureCheck check;
  const std::string_view letter = text::trim(fields[0]);
  // Only a one-character letter is matched. An empty or longer one becomes '?', and 'E' has no
  // case of its own, so both end as CannotCheck.
  switch (letter.size() == 1 ? letter[0] : '?') {
    case 'G': check.verdict = SignatureVerdict::Good; break;
    case 'B': check.verdict = SignatureVerdict::Bad; break;
    case 'U': check.verdict = SignatureVerdict::Unknown; break;
    case 'X': check.verdict = SignatureVerdict::Expired; break;
    case 'Y': check.verdict = SignatureVerdict::ExpiredKey; break;
    case 'R': check.verdict = SignatureVerdict::Revoked; break;
    case 'N': check.verdict = SignatureVerdict::None; break;
    default: check.verdict = SignatureVerdict::CannotCheck; break;
  }
  check.signer = std::string(text::trim(fields[1]));
  check.key = std::string(text::trim(fields[2]));
  check.fingerprint = std::string(text::trim(fields[3]));
  return check;
}

std::optional<SignatureKind> signature_kind(std::string_view commit_object) {
  // Headers end at the first empty line; a signature's continuation lines start with a space.
  while (!commit_object.empty()) {
    const auto end = commit_object.find('\n');
    const std::string_view line = commit_object.substr(0, end);
    // An empty line ends the headers, so a gpgsig line in the message body is never seen.
    if (line.empty()) break;
    for (std::string_view header : {"gpgsig ", "gpgsig-sha256 "}) {
      if (!line.starts_with(header)) continue;
      // The armor's first line follows the header name. Any armor other than SSH or
      // signed-message, PGP's included, counts as Gpg.
      const std::string_view armor = text::trim(line.substr(header.size()));
      if (armor.starts_with("-----BEGIN SSH SIGNATURE-----")) return SignatureKind::Ssh;
      if (armor.starts_with("-----BEGIN SIGNED MESSAGE-----")) return SignatureKind::X509;
      return SignatureKind::Gpg;
    }
    // A last line without a newline ends the scan.
    if (end == std::string_view::npos) break;
    commit_object.remove_prefix(end + 1);
  }
  return std::nullopt;
}

Result<CommitSignature> commit_signature(const std::filesystem::path& repo, const std::string& hash,
                                         CancelToken* cancel) {
  // The hash is checked before it reaches git, so text such as "--output=…" is refused as an
  // invalid revision.
  if (auto ok = check_revision_text(hash); !ok) return ok.failure();
  CommitSignature signature;
  {
    Command c = base_git_command(repo);
    c.args.insert(c.args.end(), {"cat-file", "commit", hash});
    auto object = run_git(c, {.cancel = cancel});
    if (!object) return object.failure();
    // The object's bytes live only inside this block; just the kind is kept.
    signature.kind = signature_kind(*object);
  }
  // An unsigned commit returns here with verdict None and an empty message, without running any
  // verifier.
  if (!signature.kind) return signature;

  Command c = base_git_command(repo);
  // log.showSignature would print the verifier's report into the format's output.
  c.args.insert(c.args.end(), {"log", "-1", "--no-show-signature", "--format=%G?%x00%GS%x00%GK%x00%GF",
                               "--end-of-options", hash});
  std::string said;
  GitRun how;
  how.cancel = cancel;
  // Each segment is joined to the earlier ones with a newline; the result becomes message after
  // trimming.
  how.on_segment = [&said](std::string_view segment, bool) {
    if (!said.empty()) said += '\n';
    said += segment;
  };
  auto checked = run_git(c, how);
  if (!checked) return checked.failure();
  // Parsed from the output that run_git returns, kept apart from the segments gathered in said.
  signature.check = parse_signature_check(*checked);
  // git says "no signature" when nothing is set up to check this kind (an SSH signature without
  // gpg.ssh.allowedSignersFile); the object is signed all the same.
  if (signature.check.verdict == SignatureVerdict::None) signature.check.verdict = SignatureVerdict::CannotCheck;
  signature.message = text::lossy_utf8(text::trim(said));
  return signature;
}

namespace {

// Gives the JSON name for a kind; the return after the switch covers values outside the enum.
std::string_view kind_name(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::Gpg: return "gpg";
    case SignatureKind::Ssh: return "ssh";
    case SignatureKind::X509: return "x509";
  }
  return "gpg";
}

std::string_view verdict_name(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::Good: return "good";
    case SignatureVerdict::Bad: return "bad";
    case SignatureVerdict::Unknown: return "unknown";
    case SignatureVerdict::Expired: return "expired";
    case SignatureVerdict::ExpiredKey: return "expiredKey";
    case SignatureVerdict::Revoked: return "revoked";
    case SignatureVerdict::CannotCheck: return "cannotCheck";
    case SignatureVerdict::None: return "none";
  }
  return "cannotCheck";
}

}  // namespace

// kind is null for an unsigned commit. Every other field is always a string, empty when git gave
// nothing.
std::string commit_signature_json(const CommitSignature& s) {
  JsonWriter w(256);
  w.begin_object()
      .key("kind").string_or_null(s.kind ? std::optional<std::string_view>(kind_name(*s.kind)) : std::nullopt)
      .key("verdict").string(verdict_name(s.check.verdict))
      .key("signer").string(s.check.signer)
      .key("key").string(s.check.key)
      .key("fingerprint").string(s.check.fingerprint)
      .key("message").string(s.message)
      .end_object();
  return w.take();
}

}  // namespace ibis::git
