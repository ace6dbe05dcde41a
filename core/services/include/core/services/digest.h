// SHA-256 and Ed25519 signatures (OpenSSL's libcrypto): what proves that a
// downloaded file is the one its publisher meant.
//
// libcrypto lives in the module libquillon_http.so beside the program,
// opened at the first digest. A program that cannot open it computes no
// digest and verifies nothing: a SHA-256 comes out empty (FileSha256Hex:
// nullopt), which matches no digest ParseSha256Hex gives, and VerifyEd25519
// is false; the loader's reason goes to Error.Log. Compare a computed
// digest only with one that was parsed, never with another computed one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// SHA-256 over data that arrives in pieces.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(std::string_view bytes);
  // 64 lower-case hex digits (empty when the module is missing); the object
  // starts over afterwards. Throws std::runtime_error when libcrypto fails.
  std::string HexDigest();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

std::string Sha256Hex(std::string_view bytes);

// The SHA-256 of a file's bytes; nullopt when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path);

// 64 hex digits in either case as lower case; nullopt for anything else.
std::optional<std::string> ParseSha256Hex(std::string_view text);

// True when `signature` (64 bytes) is the Ed25519 signature of `message`
// by the key whose SubjectPublicKeyInfo `public_key_base64` holds (the
// one-line body that `openssl pkey -pubout` prints). A key that is no
// Ed25519 key verifies nothing.
bool VerifyEd25519(std::string_view public_key_base64, std::string_view message, std::string_view signature);

}  // namespace quillon
