#include "ring_tone_module.h"

#include <fluidsynth.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

namespace quillon {
namespace {

// FluidSynth reports every refusal on standard error; the page ignores
// player errors, so they are not printed.
void SilenceFluidSynth() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, nullptr, nullptr);
    }
  });
}

// FluidSynth's reader skips a chunk that is not a track by the 32-bit length
// after its name and then reads the next length where the skip ended, never
// a new name; a negative length skips backwards. From the length at p the
// next one is read at p + 4 + length, until a read falls outside the bytes:
// lengths that lead back to one already read keep it reading for ever (in
// the driver's thread, which the page then waits for). Such a file cannot be
// a tune: a track FluidSynth reads this way ends in an error at best. Every
// position is tried, as where the reader first meets such a chunk depends
// on how it read the tracks before it.
bool SkipsGoRound(std::string_view bytes) {
  const std::int64_t n = static_cast<std::int64_t>(bytes.size());
  auto next = [&](std::int64_t p) -> std::int64_t {
    const auto b = [&](std::int64_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const auto length = static_cast<std::int32_t>(b(p) << 24 | b(p + 1) << 16 | b(p + 2) << 8 | b(p + 3));
    const std::int64_t to = p + 4 + length;
    return to >= 0 && to + 4 <= n ? to : -1;
  };
  // 0: not seen; 1: on the path being followed; 2: known to end.
  std::vector<std::uint8_t> state(bytes.size(), 0);
  for (std::int64_t start = 0; start + 4 <= n; ++start) {
    std::int64_t p = start;
    while (p >= 0 && state[p] == 0) {
      state[p] = 1;
      p = next(p);
    }
    if (p >= 0 && state[p] == 1) return true;
    for (std::int64_t q = start; q >= 0 && state[q] == 1; q = next(q)) state[q] = 2;
  }
  return false;
}

std::string ReadSmallFile(const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0 || size > kMaxRingToneBytes) return {};
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TFluidSynthPlayer final : public TRingTonePlayer {
 public:
  explicit TFluidSynthPlayer(TFluidSynthOptions options) : options_(std::move(options)) { SilenceFluidSynth(); }
  ~TFluidSynthPlayer() override {
    Close();
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
  }

  bool Open(const std::string& file) override {
    Close();
    bytes_ = ReadSmallFile(file);
    if (bytes_.empty() || !MakeSynth() || !MakePlayer() || !StartDriver()) {
      Close();
      return false;
    }
    return true;
  }

  void Play() override {
    if (!player_) return;
    if (resume_at_) {
      // FluidSynth marks a stopped player as done, the same as one that has
      // played to its end, so a paused player is told where to go on.
      fluid_player_seek(player_, *resume_at_);
      resume_at_.reset();
    } else if (fluid_player_get_status(player_) == FLUID_PLAYER_DONE) {
      // A player that has played to its end starts again from a fresh one.
      StopDriver();
      if (!MakePlayer() || !StartDriver()) {
        Close();
        return;
      }
    }
    fluid_player_play(player_);
  }

  void Pause() override {
    if (!player_) return;
    if (fluid_player_get_status(player_) == FLUID_PLAYER_PLAYING) {
      fluid_player_stop(player_);
      resume_at_ = fluid_player_get_current_tick(player_);
    }
    fluid_synth_all_notes_off(synth_, -1);
  }

  void Stop() override {
    if (!player_) return;
    Pause();
    // A tune that has played to its end already starts afresh.
    if (resume_at_) resume_at_ = 0;
  }

  void Close() override {
    StopDriver();
    if (!player_) return;
    fluid_player_stop(player_);
    delete_fluid_player(player_);
    player_ = nullptr;
    resume_at_.reset();
    fluid_synth_all_sounds_off(synth_, -1);
  }

  bool IsPlaying() const override { return player_ && fluid_player_get_status(player_) == FLUID_PLAYER_PLAYING; }

  int Position() const override {
    if (!player_) return 0;
    return resume_at_ ? *resume_at_ : fluid_player_get_current_tick(player_);
  }

 private:
  bool MakeSynth() {
    if (!settings_) settings_ = new_fluid_settings();
    if (!settings_) return false;
    if (!options_.AudioDriver.empty()) fluid_settings_setstr(settings_, "audio.driver", options_.AudioDriver.c_str());
    if (!options_.AudioFile.empty()) fluid_settings_setstr(settings_, "audio.file.name", options_.AudioFile.c_str());
    if (!synth_) synth_ = new_fluid_synth(settings_);
    if (!synth_) return false;
    if (!font_loaded_) {
      font_loaded_ = fluid_synth_sfload(synth_, options_.SoundFont.c_str(), 1) != FLUID_FAILED;
      if (!font_loaded_) return false;
    }
    return true;
  }

  // The driver's audio thread calls into the player on every block it
  // renders (the player's timer hangs in the synthesiser's unlocked list),
  // so a player is made or deleted only while no driver runs: the driver
  // starts after its player is made and is deleted, its thread joined,
  // before that player goes.
  bool StartDriver() {
    if (!driver_) driver_ = new_fluid_audio_driver(settings_, synth_);
    return driver_ != nullptr;
  }

  void StopDriver() {
    if (!driver_) return;
    delete_fluid_audio_driver(driver_);
    driver_ = nullptr;
  }

  bool MakePlayer() {
    resume_at_.reset();
    if (player_) {
      delete_fluid_player(player_);
      player_ = nullptr;
    }
    if (SkipsGoRound(bytes_)) return false;
    player_ = new_fluid_player(synth_);
    if (!player_) return false;
    if (fluid_player_add_mem(player_, bytes_.data(), bytes_.size()) != FLUID_OK) {
      delete_fluid_player(player_);
      player_ = nullptr;
      return false;
    }
    return true;
  }

  TFluidSynthOptions options_;
  std::string bytes_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  bool font_loaded_ = false;
  fluid_audio_driver_t* driver_ = nullptr;
  fluid_player_t* player_ = nullptr;
  // Where a paused player goes on from; none when it plays, has not played
  // yet or has played to its end.
  std::optional<int> resume_at_;
};

std::unique_ptr<TRingTonePlayer> MakePlayer(const TFluidSynthOptions& options) {
  return std::make_unique<TFluidSynthPlayer>(options);
}

bool PlayOffline(std::string_view bytes, int ms) {
  SilenceFluidSynth();
  if (bytes.empty() || bytes.size() > kMaxRingToneBytes || SkipsGoRound(bytes)) return false;
  // One synthesiser serves every offline play, made at the first and reset
  // before each: making one costs many times what reading a tune does.
  static std::mutex lock;
  static fluid_settings_t* const settings = new_fluid_settings();
  static fluid_synth_t* const synth = settings ? new_fluid_synth(settings) : nullptr;
  const std::lock_guard hold(lock);
  if (!synth) return false;
  fluid_synth_system_reset(synth);
  fluid_player_t* player = new_fluid_player(synth);
  bool played = false;
  if (player && fluid_player_add_mem(player, bytes.data(), bytes.size()) == FLUID_OK &&
      fluid_player_play(player) == FLUID_OK) {
    // The player reads the file and sends its events as the synthesiser
    // renders; 64 frames at 44.1 kHz are about 1.45 ms.
    float left[64], right[64];
    const int blocks = ms * 44100 / 1000 / 64 + 1;
    // Bytes it cannot read end the play within the first block.
    for (int i = 0; i < blocks && fluid_player_get_status(player) == FLUID_PLAYER_PLAYING; ++i) {
      fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
      played = played || (i > 0 || fluid_player_get_status(player) == FLUID_PLAYER_PLAYING);
    }
  }
  if (player) {
    fluid_player_stop(player);
    delete_fluid_player(player);
  }
  return played;
}

constexpr TRingToneModule kModule{MakePlayer, PlayOffline};

}  // namespace
}  // namespace quillon

extern "C" __attribute__((visibility("default"))) const quillon::TRingToneModule* quillon_ring_tone_module() {
  return &quillon::kModule;
}
