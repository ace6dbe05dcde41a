// The service's reply to a group-send packet, as the send job reads it: a
// reply too short for its code raises TServiceError, nothing else.
#include "core/services/action_bytes.h"
#include "core/services/service_error.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  try {
    int code = ParsePacketReply(input);
    FUZZ_CHECK(ParsePacketReply(BuildPacketReply(code)) == code);
  } catch (const TServiceError&) {
    FUZZ_CHECK(input.size() < kPacketMagic.size() + 4);
  }
  return 0;
}
