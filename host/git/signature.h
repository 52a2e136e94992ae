#pragma once
// Whether a commit is signed, how (OpenPGP, SSH or X.509), and what git makes of the signature.
// Verifying runs gpg, gpgsm or ssh-keygen, which is slow: asked for one commit at a time.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.h"
#include "base/result.h"

namespace ibis::git {

enum class SignatureKind { Gpg, Ssh, X509 };

// git's verdict, one per letter of %G?.
enum class SignatureVerdict {
  Good,         // G
  Bad,          // B
  Unknown,      // U: good, but the key's validity is unknown (an SSH key in no allowed-signers entry)
  Expired,      // X: good, but the signature has expired
  ExpiredKey,   // Y: good, made by a key that has expired
  Revoked,      // R: good, made by a revoked key
  CannotCheck,  // E: cannot be checked (a missing key, no verifier set up)
  None,         // N: no signature
};

struct SignatureCheck {
  SignatureVerdict verdict = SignatureVerdict::None;
  std::string signer;       // %GS
  std::string key;          // %GK
  std::string fingerprint;  // %GF
};

// The output of `log -1 --format=%G?%x00%GS%x00%GK%x00%GF`. An unknown or missing letter reads as
// CannotCheck; missing fields stay empty.
SignatureCheck parse_signature_check(std::string_view log_output);

// The kind of the signature in a raw commit object (`cat-file commit`), read from the armor of its
// gpgsig (or gpgsig-sha256) header; none when it has no signature.
std::optional<SignatureKind> signature_kind(std::string_view commit_object);

struct CommitSignature {
  std::optional<SignatureKind> kind;
  SignatureCheck check;
  std::string message;  // what git said while checking (why it cannot), trimmed; often empty
};

// An unsigned commit is answered without running a verifier. A signed one that git reports as
// unsigned (no verifier configured for its kind) is CannotCheck.
Result<CommitSignature> commit_signature(const std::filesystem::path& repo, const std::string& hash,
                                         CancelToken* cancel = nullptr);

std::string commit_signature_json(const CommitSignature& signature);

}  // namespace ibis::git
