#pragma once
// SHA-256 from the system's cryptography (OpenSSL on Linux, BCrypt on Windows), fed in pieces.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ibis::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The 32 bytes of the digest; nothing when it could not be computed. Ends the computation.
  std::optional<std::string> digest();
  // The digest as 64 lower-case hexadecimal digits.
  std::optional<std::string> hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ibis::platform
