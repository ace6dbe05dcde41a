#include "core/services/digest.h"

#include <stdexcept>

#include "core/config/error_log.h"
#include "core/services/base64.h"
#include "digest_module.h"
#include "platform/file_io.h"
#include "platform/module.h"

namespace quillon {
namespace {

// The digests from their module, opened at the first use and kept for the
// rest of the process; nullptr when the module cannot be opened (the
// loader's reason goes to Error.Log, and the module is looked for again at
// the next use). Whatever then needs a digest fails as a mismatch would:
// nothing is ever taken as checked because the checking is missing.
const TDigestFunctions* Digests() {
  try {
    return platform::ProgramModule(kDigestModule).Entry<TDigestEntry>(kDigestEntry)();
  } catch (const platform::TModuleError& e) {
    WriteErrorLog(std::string("校验组件 (SHA-256, Ed25519): ") + e.what());
    return nullptr;
  }
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace

struct TSha256::Context {
  const TDigestFunctions* digests = Digests();
  void* sha = nullptr;
  ~Context() {
    if (sha) digests->Sha256Free(sha);
  }
};

TSha256::TSha256() : ctx_(std::make_unique<Context>()) {
  if (!ctx_->digests) return;
  ctx_->sha = ctx_->digests->Sha256New();
  if (!ctx_->sha) throw std::runtime_error("SHA-256 is unavailable");
}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view bytes) {
  if (ctx_->sha && !ctx_->digests->Sha256Update(ctx_->sha, bytes)) throw std::runtime_error("SHA-256 failed");
}

std::string TSha256::HexDigest() {
  if (!ctx_->sha) return {};
  unsigned char digest[kSha256Bytes];
  if (!ctx_->digests->Sha256Final(ctx_->sha, digest)) throw std::runtime_error("SHA-256 failed");
  return Hex(digest, kSha256Bytes);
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
  std::string hex = sha.HexDigest();
  if (hex.empty()) return std::nullopt;
  return hex;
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
  const TDigestFunctions* digests = Digests();
  return digests && digests->VerifyEd25519(der, message, signature);
}

}  // namespace quillon
