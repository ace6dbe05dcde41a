#include "core/services/digest.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "core/services/base64.h"
#include "platform/file_io.h"

namespace quillon {
namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

std::string Hex(const unsigned char* bytes, unsigned int size) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace

struct TSha256::Context {
  std::unique_ptr<EVP_MD_CTX, CtxFree> md{EVP_MD_CTX_new()};
  void Start() {
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 is unavailable");
    }
  }
};

TSha256::TSha256() : ctx_(std::make_unique<Context>()) { ctx_->Start(); }
TSha256::~TSha256() = default;

void TSha256::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(ctx_->md.get(), bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 failed");
}

std::string TSha256::HexDigest() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx_->md.get(), md, &size) != 1) throw std::runtime_error("SHA-256 failed");
  ctx_->Start();
  return Hex(md, size);
}

std::string Sha256Hex(std::string_view bytes) {
  TSha256 sha;
  sha.Update(bytes);
  return sha.HexDigest();
}

std::optional<std::string> FileSha256Hex(const std::string& path) {
  TSha256 sha;
  const auto read = platform::ReadFileInPieces(path, [&](std::string_view piece) {
    sha.Update(piece);
    return true;
  });
  if (read != platform::FileRead::kOk) return std::nullopt;
  return sha.HexDigest();
}

std::optional<std::string> ParseSha256Hex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return out;
}

bool VerifyEd25519(std::string_view public_key_base64, std::string_view message, std::string_view signature) {
  if (signature.size() != 64) return false;
  std::string der;
  if (public_key_base64.empty() || !Base64Decode(public_key_base64, der)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<EVP_PKEY, KeyFree> key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!key || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size() ||
      EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace quillon
