// The ring-tone player over FluidSynth with its "file" driver, which writes
// what it plays to a scratch WAV file instead of a sound device.
#include "pages/ring_tone_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "mms_test_support.h"

namespace quillon {
namespace {

using mms_testing::ScratchDir;
using mms_testing::TestData;

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(FluidSynthPlayer, PlaysTheRingToneIntoTheFileDriverAndPausesAndStops) {
  ScratchDir scratch;
  const std::string wav = scratch.dir() + "played.wav";
  auto player = MakeFluidSynthPlayer({.AudioDriver = "file", .AudioFile = wav});
  ASSERT_TRUE(player->Open(TestData("ring.mid")));
  EXPECT_FALSE(player->IsPlaying());
  player->Play();
  EXPECT_TRUE(WaitFor([&] { return player->IsPlaying(); }));
  EXPECT_TRUE(WaitFor([&] {
    std::error_code ec;
    return std::filesystem::file_size(wav, ec) > 4096 && !ec;
  }));
  player->Pause();
  EXPECT_TRUE(WaitFor([&] { return !player->IsPlaying(); }));
  player->Play();
  EXPECT_TRUE(WaitFor([&] { return player->IsPlaying(); }));
  player->Stop();
  EXPECT_TRUE(WaitFor([&] { return !player->IsPlaying(); }));
  player->Close();
  EXPECT_FALSE(player->IsPlaying());
  player->Play();  // closed: nothing to play
  EXPECT_FALSE(player->IsPlaying());
}

// FluidSynth reports a paused player as done, the same as one that has
// played to its end; the player must not take that for the end and start
// the tune again.
TEST(FluidSynthPlayer, PlayAfterPauseGoesOnWhereItPausedAndAfterStopFromTheStart) {
  ScratchDir scratch;
  auto player = MakeFluidSynthPlayer({.AudioDriver = "file", .AudioFile = scratch.dir() + "resume.wav"});
  ASSERT_TRUE(player->Open(TestData("ring.mid")));
  EXPECT_EQ(player->Position(), 0);
  player->Play();
  ASSERT_TRUE(WaitFor([&] { return player->Position() > 300; }));
  player->Pause();
  const int paused = player->Position();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(player->Position(), paused);  // paused: the tune does not move on

  player->Play();
  EXPECT_GE(player->Position(), paused);
  EXPECT_TRUE(WaitFor([&] { return player->Position() > paused; }));

  player->Stop();
  EXPECT_EQ(player->Position(), 0);
  player->Play();
  EXPECT_TRUE(WaitFor([&] { return player->Position() < paused; }));
  EXPECT_TRUE(player->IsPlaying());

  player->Close();
  EXPECT_EQ(player->Position(), 0);
}

// A Play after a Pause starts the tune on a fresh FluidSynth player while
// the audio thread renders; a player deleted under that thread takes the
// test program down, often only after it has printed OK. Hundreds of quick
// rounds make such a crash likely within the run.
TEST(FluidSynthPlayer, PlaysAndPausesInQuickSuccessionWhileTheDriverRenders) {
  ScratchDir scratch;
  auto player = MakeFluidSynthPlayer({.AudioDriver = "file", .AudioFile = scratch.dir() + "quick.wav"});
  ASSERT_TRUE(player->Open(TestData("ring.mid")));
  for (int i = 0; i < 400; ++i) {
    player->Play();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    player->Pause();
  }
  player->Play();
  EXPECT_TRUE(WaitFor([&] { return player->IsPlaying(); }));
  ASSERT_TRUE(player->Open(TestData("ring.mid")));  // a second tune replaces the first mid-play
  player->Play();
  EXPECT_TRUE(WaitFor([&] { return player->IsPlaying(); }));
}

TEST(FluidSynthPlayer, RefusesWhatIsNoRingTone) {
  ScratchDir scratch;
  auto player = MakeFluidSynthPlayer({.AudioDriver = "file", .AudioFile = scratch.dir() + "out.wav"});
  EXPECT_FALSE(player->Open(scratch.dir() + "missing.mid"));
  EXPECT_FALSE(player->Open(scratch.Write("empty.mid", "")));
  EXPECT_FALSE(player->Open(scratch.Write("big.mid", std::string(kMaxRingToneBytes + 1, 'M'))));
  auto no_font = MakeFluidSynthPlayer({.SoundFont = scratch.dir() + "none.sf2", .AudioDriver = "file",
                                       .AudioFile = scratch.dir() + "out2.wav"});
  EXPECT_FALSE(no_font->Open(TestData("ring.mid")));
  no_font->Play();
  EXPECT_FALSE(no_font->IsPlaying());

  // Offline, without a device: the tune plays, other bytes do not.
  EXPECT_TRUE(PlayMidiBytesOffline(mms_testing::ReadBytes(TestData("ring.mid")), 50));
  EXPECT_FALSE(PlayMidiBytesOffline("MThd but no tune", 50));
  EXPECT_FALSE(PlayMidiBytesOffline(mms_testing::ReadBytes(TestData("anim.gif")), 50));
}

// Runs `work` on a thread of its own; a test whose work is still running
// after `seconds` fails there and then, as nothing can end FluidSynth's read
// from outside and the process would otherwise hang.
void WithinSeconds(int seconds, std::function<void()> work) {
  std::packaged_task<void()> task(std::move(work));
  std::future<void> done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::timeout) {
    std::fprintf(stderr, "still reading after %d s\n", seconds);
    std::_Exit(1);
  }
  done.get();
}

// A MIDI header and then a chunk that is no track, whose length (and the
// lengths after it) the player's reader would skip by.
std::string HeaderAndChunk(std::string_view lengths) {
  return std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + "XTRA" + std::string(lengths);
}

TEST(FluidSynthPlayer, RefusesChunkLengthsThatLeadTheReaderBackForEver) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a length of -4 reads itself again", HeaderAndChunk(std::string("\xff\xff\xff\xfc", 4))},
      {"-1 then -7 go back and forth", HeaderAndChunk(std::string("\xff\xff\xff\xff\xff\xff\xf9", 7))},
      {"forward by 4, then back by 12", HeaderAndChunk(std::string("\0\0\0\4....\xff\xff\xff\xf4", 12))},
      {"a loop behind a whole track",
       std::string("MThd\0\0\0\6\0\0\0\2\0\x60MTrk\0\0\0\4\0\xff\x2f\0", 26) + "XTRA" +
           std::string("\xff\xff\xff\xfc", 4)},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    // (A trace would not reach the thread the case runs on.)
    WithinSeconds(20, [&] {
      EXPECT_FALSE(PlayMidiBytesOffline(c.bytes, 50)) << c.what;
      auto player = MakeFluidSynthPlayer({.AudioDriver = "file", .AudioFile = scratch.dir() + "loop.wav"});
      EXPECT_FALSE(player->Open(scratch.Write("loop.mid", c.bytes))) << c.what;
      player->Play();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      player->Close();
    });
  }
  // Lengths that only lead forward are read to their end (and refused).
  WithinSeconds(20, [] { EXPECT_FALSE(PlayMidiBytesOffline(HeaderAndChunk(std::string("\0\0\0\2..", 6)), 50)); });
  EXPECT_TRUE(PlayMidiBytesOffline(mms_testing::ReadBytes(TestData("ring.mid")), 50));
}

}  // namespace
}  // namespace quillon
