#include <openssl/evp.h>

#include "platform/sha256.h"

namespace ibis::platform {

namespace {
struct MdCleanup {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
}  // namespace

struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, MdCleanup> ctx{EVP_MD_CTX_new()};
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (state_->ok) state_->ok = EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<std::string> Sha256::digest() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->ctx.get(), md, &n) != 1) return std::nullopt;
  state_->ok = false;  // finished
  return std::string(reinterpret_cast<const char*>(md), n);
}

}  // namespace ibis::platform
