// The digests of the HTTP module: the one user of libcrypto's digests and
// signatures (digest_module.h).
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "digest_module.h"

namespace quillon {
namespace {

// Lets unique_ptr free OpenSSL contexts and keys on each early return.
struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

EVP_MD_CTX* Md(void* sha) { return static_cast<EVP_MD_CTX*>(sha); }

// Returns a context the caller owns and must pass to Sha256Free, or nullptr if allocation or
// initialisation fails, in which case the partial context is freed here.
void* Sha256New() {
  std::unique_ptr<EVP_MD_CTX, CtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return nullptr;
  return md.release();
}

void Sha256Free(void* sha) { EVP_MD_CTX_free(Md(sha)); }

bool Sha256Update(void* sha, std::string_view bytes) {
  return EVP_DigestUpdate(Md(sha), bytes.data(), bytes.size()) == 1;
}

// The result must be exactly kSha256Bytes long. The context is then re-initialised so the same
// handle can hash again.
bool Sha256Final(void* sha, unsigned char (&digest)[kSha256Bytes]) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(Md(sha), md, &size) != 1 || size != kSha256Bytes) return false;
  std::copy(md, md + kSha256Bytes, digest);
  return EVP_DigestInit_ex(Md(sha), EVP_sha256(), nullptr) == 1;
}

bool VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature) {
  const auto* p = reinterpret_cast<const unsigned char*>(public_key.data());
  // d2i_PUBKEY advances p, and requiring it to reach the end rejects a DER key with trailing
  // bytes. The key type must also be Ed25519.
  std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &p, static_cast<long>(public_key.size())));
  if (!key || p != reinterpret_cast<const unsigned char*>(public_key.data()) + public_key.size() ||
      EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  // Ed25519 takes no separate digest, so the digest argument is null and verification runs in one
  // shot.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

const TDigestFunctions kDigests{&Sha256New, &Sha256Free, &Sha256Update, &Sha256Final, &VerifyEd25519};

}  // namespace
}  // namespace quillon

// Exported under an unmangled name, it hands the caller the static function table.
extern "C" __attribute__((visibility("default"))) const quillon::TDigestFunctions* quillon_digest() {
  return &quillon::kDigests;
}
