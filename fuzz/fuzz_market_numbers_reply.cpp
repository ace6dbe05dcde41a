// The data market's number reply (action 911): a zlib stream of an XML
// document. Bounded, and a damaged reply raises TServiceError, nothing else.
#include "core/send/data_market.h"
#include "core/services/service_error.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {
// The bound the reader is given; small, so that the fuzzer reaches it.
constexpr std::size_t kMaxText = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    std::size_t total = 0;
    for (const std::string& number : ParseMarketNumbersReply(fuzz::AsText(data, size), kMaxText)) {
      total += number.size();
    }
    FUZZ_CHECK(total <= kMaxText);
  } catch (const TServiceError&) {
  }
  return 0;
}
