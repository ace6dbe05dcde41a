/*
 * Decides whether a downloaded version file may be trusted, and checks downloaded files against
 * the digests that file chains to. FetchVersionFile fetches the file and, when keys are
 * configured, its signature file as well. CheckVersionFileAnchor gives the verdict, and the bytes
 * are saved atomically only after it accepts them. The key list comes from ParsePublicKeys. The
 * SHA-256, CRC and size helpers below are used later to match each fetched file against its listed
 * sums.
 */
#include "updater/trust.h"



#include "core/services/base64.h"
#include "core/services/digest.h"
#include "platform/file_io.h"
#include "updater/crc32.h"

namespace quillon::updater {
namespace {

// Strips spaces, tabs, CR and LF from both ends; an all-blank or empty input gives an empty view.
// Example: "  ab \n" gives b = 2 and last non-blank = 3, so substr(2, 2) is "ab".
std::string_view TrimView(std::string_view s) {
  const char* blanks = " \t\r\n";
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

bool IsHttps(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme;
  for (char c : url.substr(0, 8)) scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return scheme == "https://";
}

}  // namespace

// Splits on commas, trims each piece and drops empty ones. " k1 ,, k2," gives {"k1", "k2"}, and an
// empty setting gives no keys.
std::vector<std::string> ParsePublicKeys(std::string_view setting) {
  std::vector<std::string> keys;
  while (!setting.empty()) {
    const auto comma = setting.find(',');
    const std::string_view key = TrimView(setting.substr(0, comma));
    if (!key.empty()) keys.emplace_back(key);
    if (comma == std::string_view::npos) break;
    setting.remove_prefix(comma + 1);
  }
  return keys;
}

std::optional<std::string> ParseSignatureFile(std::string_view text) {
  const std::string_view line = TrimView(text);
  // After trimming, any remaining blank means more than one line or embedded spaces, and that is
  // rejected outright.
  if (line.empty() || line.find_first_of("\r\n \t") != std::string_view::npos) return std::nullopt;
  std::string bytes;
  // Only a decode of exactly 64 bytes, the Ed25519 signature size, counts as a signature.
  if (!Base64Decode(line, bytes) || bytes.size() != 64) return std::nullopt;
  return bytes;
}

TAnchorVerdict CheckVersionFileAnchor(std::string_view final_url, std::string_view bytes,
                                      const std::optional<std::string>& signature_file,
                                      const std::vector<std::string>& keys) {
  // With no keys configured, trust rests only on the https scheme of the final URL, and a
  // signature file is ignored.
  if (keys.empty()) {
    if (IsHttps(final_url)) return {true, "came over verified https from " + std::string(final_url)};
    return {false, "came over plain http from " + std::string(final_url) +
                       " and no UpdatePublicKeys is set to check a signature"};
  }
  // Once keys are set, a signature is required even over https.
  if (!signature_file) return {false, "has no signature, and UpdatePublicKeys requires one"};
  const std::optional<std::string> signature = ParseSignatureFile(*signature_file);
  if (!signature) return {false, "has a signature file that holds no Ed25519 signature"};
  // Tries the keys in order and accepts on the first that verifies. With keys {b, a} and a file
  // signed by a, the reason reads "key 2".
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (VerifyEd25519(keys[i], bytes, *signature)) {
      return {true, "is signed by key " + std::to_string(i + 1) + " of UpdatePublicKeys"};
    }
  }
  return {false, "has a signature that no key of UpdatePublicKeys verifies"};
}

bool FetchVersionFile(TVexDownloader& downloader, const std::string& url, const std::string& path,
                      const std::vector<std::string>& keys, std::string& why, bool* fetched) {
  auto file = downloader.Fetch(url);
  // Reports whether the version file itself arrived, independent of whether it is later accepted.
  if (fetched) *fetched = file.has_value();
  if (!file) {
    why = downloader.LastError();
    return false;
  }
  std::optional<std::string> signature;
  if (!keys.empty()) {
    // Wherever it comes from, only a key's signature over these very bytes
    // counts.
    if (auto sig = downloader.Fetch(url + kSignatureSuffix)) signature = std::move(sig->Body);
  }
  const TAnchorVerdict verdict = CheckVersionFileAnchor(file->FinalUrl, file->Body, signature, keys);
  // `why` is set on every path after a successful fetch; on success it holds the acceptance
  // reason.
  why = url + " " + verdict.Why;
  if (!verdict.Accepted) return false;
  std::string error;
  // Nothing reaches `path` unless the verdict accepted these exact bytes.
  if (!platform::WriteFileAtomically(path, file->Body, &error)) {
    why = "cannot save " + path + ": " + error;
    return false;
  }
  return true;
}

bool MatchesSha256(std::string_view bytes, std::string_view expected_hex) {
  // An expected digest that does not parse never matches. The tests show that upper-case hex still
  // matches the printed digest.
  const auto want = ParseSha256Hex(TrimView(expected_hex));
  return want && Sha256Hex(bytes) == *want;
}

bool FileMatchesSha256(const std::string& path, std::string_view expected_hex) {
  const auto want = ParseSha256Hex(TrimView(expected_hex));
  if (!want) return false;
  // A missing or unreadable file yields no digest and so no match.
  const auto got = FileSha256Hex(path);
  return got && *got == *want;
}

bool FileMatchesSums(const std::string& path, std::int32_t crc, std::string_view sha256_hex,
                     std::optional<std::uint64_t> size) {
  const auto want = ParseSha256Hex(TrimView(sha256_hex));
  if (!want) return false;
  TSha256 sha;
  std::uint32_t got_crc = 0;
  std::uint64_t got_size = 0;
  // One pass computes SHA-256, CRC and byte count together, so a large file is read only once.
  const auto read = platform::ReadFileInPieces(path, [&](std::string_view piece) {
    sha.Update(piece);
    got_crc = Crc32(piece, got_crc);
    got_size += piece.size();
    // A file that grew past its line is wrong whatever else it holds.
    return !size || got_size <= *size;
  });
  // All four must hold: a complete read, the exact size when one is given, the signed CRC, and the
  // digest. A folder or a missing file fails on the read alone.
  return read == platform::FileRead::kOk && (!size || got_size == *size) && SignedCrc(got_crc) == crc &&
         sha.HexDigest() == *want;
}

}  // namespace quillon::updater
