// The bounded inflate that guards every unpacked size taken from outside:
// never more than the bound, and the same bytes as the unbounded one when
// within it. Round trip: Compress then DecompressAtMost gives the bytes
// back exactly at their own size, and refuses one byte less.
#include "fuzz_support.h"
#include "kzcommon/stream.h"

using namespace quillon;

namespace {
constexpr std::size_t kBound = 64 * 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  std::string bounded;
  kz::InflateResult result = kz::DecompressAtMost(input, kBound, bounded);
  std::string whole;
  bool whole_ok = kz::Decompress(input, whole);
  switch (result) {
    case kz::InflateResult::kOk:
      FUZZ_CHECK(bounded.size() <= kBound && whole_ok && whole == bounded);
      break;
    case kz::InflateResult::kTooLarge:
      FUZZ_CHECK(!whole_ok || whole.size() > kBound);
      break;
    case kz::InflateResult::kCorrupt:
      FUZZ_CHECK(!whole_ok);
      break;
  }
  std::string packed = kz::Compress(input);
  std::string back;
  FUZZ_CHECK(kz::DecompressAtMost(packed, input.size(), back) == kz::InflateResult::kOk && back == input);
  if (!input.empty()) {
    FUZZ_CHECK(kz::DecompressAtMost(packed, input.size() - 1, back) == kz::InflateResult::kTooLarge);
  }
  return 0;
}
