// The failed-number reply of action 701, as the resend reads it: bounded,
// and a damaged reply raises TServiceError, nothing else. Round trip: a
// reply built from a code and a text reads back the same.
#include "core/services/action_bytes.h"
#include "core/services/service_error.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {
// The bound the reader is given; small, so that the fuzzer reaches it.
constexpr std::size_t kMaxText = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  std::string text;
  try {
    int code = ParseFailFileReply(input, text, kMaxText);
    FUZZ_CHECK(text.size() <= kMaxText);
    if (code != 100) FUZZ_CHECK(text.empty());
  } catch (const TServiceError&) {
  }
  std::string back;
  FUZZ_CHECK(ParseFailFileReply(BuildFailFileReply(100, input), back) == 100 && back == input);
  return 0;
}
