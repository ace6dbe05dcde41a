// The MMS page's ring-tone player: a frame's MIDI file played through a
// software synthesiser. Errors are the page's to ignore: a player that
// cannot open or play stays silent.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quillon {

class TRingTonePlayer {
 public:
  virtual ~TRingTonePlayer() = default;
  // Loads the MIDI file, ready to play from its start; false when it cannot
  // (nothing then plays).
  virtual bool Open(const std::string& file) = 0;
  // From where it paused, or from the start once it has played to its end.
  virtual void Play() = 0;
  virtual void Pause() = 0;
  // Pauses and goes back to the start.
  virtual void Stop() = 0;
  // Silent and empty until the next Open.
  virtual void Close() = 0;
  virtual bool IsPlaying() const = 0;
  // Where the tune is, in MIDI ticks from its start (0 when nothing is open).
  virtual int Position() const = 0;
};

// Where FluidSynth plays: the General MIDI sound font and the audio driver.
struct TFluidSynthOptions {
  std::string SoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
  // FluidSynth's driver name ("pulseaudio", "alsa", "file"); empty for its
  // default.
  std::string AudioDriver;
  // What the "file" driver writes to.
  std::string AudioFile;
};

// The player over FluidSynth; the synthesiser and its sound font are made
// at the first Open.
std::unique_ptr<TRingTonePlayer> MakeFluidSynthPlayer(TFluidSynthOptions options = {});

// Reads MIDI bytes from memory with FluidSynth's player and renders up to
// `ms` milliseconds of them without any sound device or sound font; true
// when the player took the bytes and played them. For the fuzz target.
bool PlayMidiBytesOffline(std::string_view bytes, int ms);

// The longest ring tone a file may be: larger files are not MIDI tunes.
inline constexpr std::size_t kMaxRingToneBytes = 1 << 20;

}  // namespace quillon
