// The status reply (action 620), as the status query reads it.
#include "core/services/action_codec.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TStatusReply reply = ParseStatusReply(fuzz::AsText(data, size));
  (void)ReplyCodeNumber(reply.MsgCode);
  for (const TSMSQueryInfo& item : reply.Items) FUZZ_CHECK(item.SuccNum <= item.PostNum);
  return 0;
}
