/*
 * Computes SHA-256 incrementally through the Windows CNG API. A process-wide algorithm provider
 * backs a hash handle owned by each Sha256 object. update can be called any number of times, and
 * digest then finishes the hash once. Any failure clears ok, after which update does nothing and
 * digest returns nothing.
 */
#include "platform/sha256.h"

// <windows.h> before the other system headers, which need its types.
#include "platform/windows/win.h"

#include <bcrypt.h>

#include <algorithm>


namespace ibis::platform {

namespace {

// The algorithm provider is opened once and kept for the life of the process.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    // When opening fails, the stored handle stays null, and every State then reports not ok.
    if (::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE{};
    return h;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
  State() {
    if (const auto provider = sha256_provider()) ok = ::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
  }
  ~State() {
    if (hash) ::BCryptDestroyHash(hash);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  while (state_->ok && !bytes.empty()) {
    // Lengths are ULONG, so input is passed in chunks of at most 2^30 bytes. A 3 GiB view takes
    // three calls.
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    state_->ok = ::BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0) >= 0;
    bytes.remove_prefix(n);
  }
}

std::optional<std::string> Sha256::digest() {
  std::string out(32, '\0');
  if (!state_->ok || ::BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(out.data()), 32, 0) < 0) return std::nullopt;
  // A finished CNG hash handle cannot take more data, so later updates and digests must fail.
  state_->ok = false;  // finished
  return out;
}

}  // namespace ibis::platform
