// Why the updater may believe what it downloads. The version file is the
// anchor: it is accepted only when it came over verified https, or when
// its detached Ed25519 signature verifies against a configured key (and
// with a key configured, the signature is required whatever the
// transport). Everything else is chained to it by SHA-256: the file list
// by the digest the version file names, each package and each unpacked
// file by the digest its file-list line names. So mirrors may serve plain
// http.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/downloader.h"

namespace quillon::updater {

// The signature of "VerInfo.inf" lies at the same address + ".sig".
inline constexpr const char* kSignatureSuffix = ".sig";

// The keys of the setting UpdatePublicKeys: separated by ",", blanks
// around each dropped, empty ones skipped.
std::vector<std::string> ParsePublicKeys(std::string_view setting);

// The 64 signature bytes of a ".sig" file: base64 on one line (blanks and
// one line end around it are allowed); nullopt for anything else.
std::optional<std::string> ParseSignatureFile(std::string_view text);

struct TAnchorVerdict {
  bool Accepted = false;
  std::string Why;  // for the log, either way
};

// The anchor rule for a version file's bytes that finally came from
// `final_url`; `signature_file` is the ".sig" file's text when one was
// fetched.
TAnchorVerdict CheckVersionFileAnchor(std::string_view final_url, std::string_view bytes,
                                      const std::optional<std::string>& signature_file,
                                      const std::vector<std::string>& keys);

// Downloads the version file from `url` (and its signature when keys are
// set), applies the anchor rule and, when it holds, saves the file at
// `path`. Nothing is saved otherwise; `why` says what happened.
// `fetched`, when given, tells whether the download itself succeeded (a
// refusal by the anchor rule leaves it true).
bool FetchVersionFile(TVexDownloader& downloader, const std::string& url, const std::string& path,
                      const std::vector<std::string>& keys, std::string& why, bool* fetched = nullptr);

// True when `bytes` have the SHA-256 `expected_hex` (64 hex digits, any
// case); false for a malformed or missing expectation.
bool MatchesSha256(std::string_view bytes, std::string_view expected_hex);
// The same for a file; false when it cannot be read.
bool FileMatchesSha256(const std::string& path, std::string_view expected_hex);
// A file as a file-list line describes it, in one read: its CRC-32 (signed,
// as lists carry it), its SHA-256 and, when `size` is given, its length.
// False when it cannot be read or is no regular file.
bool FileMatchesSums(const std::string& path, std::int32_t crc, std::string_view sha256_hex,
                     std::optional<std::uint64_t> size = std::nullopt);

}  // namespace quillon::updater
