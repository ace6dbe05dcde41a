#include "pages/ring_tone_player.h"

#include <utility>

#include "core/config/error_log.h"
#include "platform/module.h"
#include "ring_tone_module.h"

namespace quillon {
namespace {

// The module, or nullptr when it cannot be opened; each failure goes to
// Error.Log with the loader's reason, and the player stays silent as it
// does for any tune it cannot play.
const TRingToneModule* RingToneModule() {
  try {
    return platform::ProgramModule(kRingToneModule).Entry<TRingToneModuleEntry>(kRingToneEntry)();
  } catch (const platform::TModuleError& e) {
    WriteErrorLog(std::string("铃声播放组件无法加载: ") + e.what());
    return nullptr;
  }
}

// Opens the module at the first tune, so that a page that never plays one
// never loads FluidSynth.
class TLoadingPlayer final : public TRingTonePlayer {
 public:
  explicit TLoadingPlayer(TFluidSynthOptions options) : options_(std::move(options)) {}

  bool Open(const std::string& file) override {
    if (!player_) {
      const TRingToneModule* module = RingToneModule();
      if (!module) return false;
      player_ = module->MakePlayer(options_);
    }
    return player_->Open(file);
  }
  void Play() override {
    if (player_) player_->Play();
  }
  void Pause() override {
    if (player_) player_->Pause();
  }
  void Stop() override {
    if (player_) player_->Stop();
  }
  void Close() override {
    if (player_) player_->Close();
  }
  bool IsPlaying() const override { return player_ && player_->IsPlaying(); }
  int Position() const override { return player_ ? player_->Position() : 0; }

 private:
  TFluidSynthOptions options_;
  std::unique_ptr<TRingTonePlayer> player_;
};

}  // namespace

std::unique_ptr<TRingTonePlayer> MakeFluidSynthPlayer(TFluidSynthOptions options) {
  return std::make_unique<TLoadingPlayer>(std::move(options));
}

bool PlayMidiBytesOffline(std::string_view bytes, int ms) {
  const TRingToneModule* module = RingToneModule();
  return module && module->PlayOffline(bytes, ms);
}

}  // namespace quillon
