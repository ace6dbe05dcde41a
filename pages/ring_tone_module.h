// The ring-tone player over FluidSynth, kept in the module
// kRingToneModule that ring_tone_player.cpp opens at the first tune played:
// FluidSynth pulls in every sound system it can drive (PulseAudio, JACK,
// SDL, ...), which a program start should not pay for. Both sides are built
// from this tree together, so the entry hands C++ types across.
#pragma once

#include <memory>
#include <string_view>

#include "pages/ring_tone_player.h"

namespace quillon {

struct TRingToneModule {
  std::unique_ptr<TRingTonePlayer> (*MakePlayer)(const TFluidSynthOptions& options);
  bool (*PlayOffline)(std::string_view bytes, int ms);
};

inline constexpr const char* kRingToneModule = "libquillon_ring_tones.so";
inline constexpr const char* kRingToneEntry = "quillon_ring_tone_module";
using TRingToneModuleEntry = const TRingToneModule*();

}  // namespace quillon
