// The reply of a send (actions 100 and 110), as the send job reads it.
#include "core/services/action_codec.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TSMSSendResult result = ParseSendReply(fuzz::AsText(data, size));
  int code = ReplyCodeNumber(result.MsgCode);
  (void)SMSResultCodeText(code);
  (void)MMSResultCodeText(code);
  return 0;
}
