// For the MMS page's tests: a ring-tone player that only writes what it is
// asked to a log. Opening a file whose name holds "broken" fails.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pages/ring_tone_player.h"

namespace quillon::mms_testing {

class FakePlayer final : public TRingTonePlayer {
 public:
  explicit FakePlayer(std::vector<std::string>& log) : log_(log) {}
  bool Open(const std::string& file) override {
    log_.push_back("open " + std::filesystem::path(file).filename().string());
    return file.find("broken") == std::string::npos;
  }
  void Play() override { log_.push_back("play"); }
  void Pause() override { log_.push_back("pause"); }
  void Stop() override { log_.push_back("stop"); }
  void Close() override { log_.push_back("close"); }
  bool IsPlaying() const override { return false; }
  int Position() const override { return 0; }

 private:
  std::vector<std::string>& log_;
};

}  // namespace quillon::mms_testing
