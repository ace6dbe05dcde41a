// Ring-tone bytes of any content (a ring tone can come from downloaded
// material) read by FluidSynth's MIDI player from memory and played for a
// moment without any sound device.
#include "fuzz_support.h"
#include "pages/ring_tone_player.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool played = PlayMidiBytesOffline(fuzz::AsText(data, size), 30);
  // Only something that starts as a MIDI file can play.
  if (played) FUZZ_CHECK(size >= 4 && fuzz::AsText(data, 4) == "MThd");
  return 0;
}
