// The group-send packet of action 100 (what the simulator and the tests
// read back), and its round trip: a packet built from a header and numbers
// reads back as they were.
#include "core/services/action_bytes.h"
#include "core/services/service_error.h"
#include "core/xml/xml_tree.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {

// A header XML cannot carry is refused before anything is built; any other
// packet reads back as it was given.
void CheckRoundTrip(std::string_view header, std::string_view numbers) {
  if (FindNonXMLChar(header) != std::string_view::npos) {
    bool refused = false;
    try {
      BuildSendPacket(header, numbers);
    } catch (const TServiceError&) {
      refused = true;
    }
    FUZZ_CHECK(refused);
    return;
  }
  TSendPacket again;
  FUZZ_CHECK(ReadSendPacket(BuildSendPacket(header, numbers), again));
  FUZZ_CHECK(again.Header == header && again.Numbers == numbers);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  TSendPacket packet;
  if (ReadSendPacket(input, packet)) CheckRoundTrip(packet.Header, packet.Numbers);
  auto parts = fuzz::SplitInput(input, 2);
  std::string_view numbers = parts.size() > 1 ? parts[1] : std::string_view();
  CheckRoundTrip(parts[0], numbers);
  return 0;
}
