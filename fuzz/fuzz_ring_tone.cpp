// Ring-tone bytes of any content (a ring tone can come from downloaded
// material) read by FluidSynth's MIDI player from memory and played for a
// moment without any sound device. An input that does not start as a MIDI
// file is played as the events of the one track of a file made around it,
// so that most inputs reach the reader of the events, past the headers.
#include <string>

#include "fuzz_support.h"
#include "pages/ring_tone_player.h"

using namespace quillon;

namespace {

std::string BigEndian(std::size_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// A format-0 file of one track holding `events`, 96 ticks a quarter note.
std::string OneTrackFile(std::string_view events) {
  return std::string("MThd") + BigEndian(6, 4) + BigEndian(0, 2) + BigEndian(1, 2) + BigEndian(96, 2) + "MTrk" +
         BigEndian(events.size(), 4) + std::string(events);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  const std::string tune = input.starts_with("MThd") ? std::string(input) : OneTrackFile(input);
  (void)PlayMidiBytesOffline(tune, 30);
  // Only something that starts as a MIDI file can play.
  if (!input.starts_with("MThd")) FUZZ_CHECK(!PlayMidiBytesOffline(input, 1));
  return 0;
}
