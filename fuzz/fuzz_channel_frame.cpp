// Frames that arrive on the local message channel: taken apart one after
// another from whatever bytes a sender wrote; every frame taken is whole
// and encodes back to the bytes it came from.
#include "fuzz_support.h"
#include "platform/local_channel.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::AsText(data, size);
  for (;;) {
    platform::TChannelFrame frame;
    std::size_t consumed = 0;
    const platform::FrameDecode r = platform::DecodeChannelFrame(bytes, frame, consumed);
    if (r != platform::FrameDecode::kFrame) break;
    FUZZ_CHECK(consumed >= platform::kChannelFrameHeaderSize && consumed <= bytes.size());
    FUZZ_CHECK(platform::EncodeChannelFrame(frame) == bytes.substr(0, consumed));
    bytes.remove_prefix(consumed);
  }
  return 0;
}
