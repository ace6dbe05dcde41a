// What the updater reads of a downloaded version file's signature and of
// the key setting: the ".sig" file, the key list, and the anchor rule over
// them, which must never accept an unsigned file over plain http.
#include "fuzz_support.h"
#include "updater/trust.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 3);
  parts.resize(3);
  const std::string signature(parts[0]), keys_text(parts[1]), file(parts[2]);
  if (auto sig = updater::ParseSignatureFile(signature)) FUZZ_CHECK(sig->size() == 64);
  const auto keys = updater::ParsePublicKeys(keys_text);
  for (const auto& k : keys) FUZZ_CHECK(!k.empty() && k.find(',') == std::string::npos);
  const auto verdict = updater::CheckVersionFileAnchor("http://m.example/VerInfo.inf", file, signature, keys);
  if (keys.empty()) FUZZ_CHECK(!verdict.Accepted);
  return 0;
}
