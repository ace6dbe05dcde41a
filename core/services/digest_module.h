// SHA-256 and Ed25519 over OpenSSL's libcrypto, kept in the HTTP module
// (http_transport.h) beside its transport, which libcrypto serves already:
// digest.cpp opens it at the first digest, so that libcrypto stays out of
// the programs' start. Every program that checks a digest downloads what
// it checks, so the module it needs is the one it carries anyway. Both
// sides are built from this tree together, so the entry hands C++ types
// across.
#pragma once

#include <cstddef>
#include <string_view>

#include "http_transport.h"

namespace quillon {

inline constexpr std::size_t kSha256Bytes = 32;

struct TDigestFunctions {
  // A SHA-256 summing from the start, or nullptr when none can be had;
  // freed by Sha256Free.
  void* (*Sha256New)();
  void (*Sha256Free)(void* sha);
  bool (*Sha256Update)(void* sha, std::string_view bytes);
  // The digest of everything given since the start; the sum starts over.
  bool (*Sha256Final)(void* sha, unsigned char (&digest)[kSha256Bytes]);
  // True when `signature` is the Ed25519 signature of `message` by the key
  // whose SubjectPublicKeyInfo (DER) `public_key` holds; false for any
  // other key, a key that is no Ed25519 key, and any failure.
  bool (*VerifyEd25519)(std::string_view public_key, std::string_view message, std::string_view signature);
};

inline constexpr const char* kDigestModule = kHttpModule;
inline constexpr const char* kDigestEntry = "quillon_digest";
using TDigestEntry = const TDigestFunctions*();

}  // namespace quillon
