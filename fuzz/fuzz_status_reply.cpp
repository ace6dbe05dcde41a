// The status reply (action 620), as the status query reads it, by both
// of its readers.
#include "core/services/action_codec.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  TStatusReply reply = ParseStatusReply(text);
  // A plain reply is read without the tree: the records must not differ.
  FUZZ_CHECK(reply == ParseStatusReplyWithTree(text));
  (void)ReplyCodeNumber(reply.MsgCode);
  for (const TSMSQueryInfo& item : reply.Items) FUZZ_CHECK(item.SuccNum <= item.PostNum);
  return 0;
}
