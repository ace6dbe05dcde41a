// The group-send packet of action 100 (what the simulator and the tests
// read back), and its round trip: a packet built from a header and numbers
// reads back as they were.
#include "core/services/action_bytes.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  TSendPacket packet;
  if (ReadSendPacket(input, packet)) {
    TSendPacket again;
    FUZZ_CHECK(ReadSendPacket(BuildSendPacket(packet.Header, packet.Numbers), again));
    FUZZ_CHECK(again.Header == packet.Header && again.Numbers == packet.Numbers);
  }
  auto parts = fuzz::SplitInput(input, 2);
  std::string_view numbers = parts.size() > 1 ? parts[1] : std::string_view();
  TSendPacket built;
  FUZZ_CHECK(ReadSendPacket(BuildSendPacket(parts[0], numbers), built));
  FUZZ_CHECK(built.Header == parts[0] && built.Numbers == numbers);
  return 0;
}
