// The reply of a content or blacklist check (actions 300, 400, 410).
#include "core/services/action_codec.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string code = "keep", info = "keep";
  if (ParseCheckReply(fuzz::AsText(data, size), code, info)) {
    (void)SMSResultCodeText(ReplyCodeNumber(code));
  } else {
    FUZZ_CHECK(code == "keep" && info == "keep");
  }
  return 0;
}
