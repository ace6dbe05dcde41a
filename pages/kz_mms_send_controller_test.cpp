// The MMS page's controller with a fake crop editor and a fake player, over
// the pictures and the ring tone of core/mms/testdata.
#include "pages/kz_mms_send_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/services/base64.h"
#include "core/ui/dispatcher.h"
#include "mms_fake_player.h"
#include "mms_test_support.h"

namespace quillon {
namespace {

using mms_testing::ReadBytes;
using mms_testing::ScratchDir;
using mms_testing::FakePlayer;
using mms_testing::TestData;


// A fixture that builds the page's controller over recording services. Warnings, notices and
// questions land in shown_ with a prefix naming their kind, the crop editor logs into edited_, and
// the fake player logs into player_. The lambdas read cut_ and answer_ when they are called, not
// when Make runs, so a test can change them between steps.
class MmsController : public ::testing::Test {
 protected:
  // Every test starts from a fresh page. Tests that call Make again get a new page over the same
  // scratch folder, and shown_ and edited_ keep whatever was already in them.
  MmsController() { Make(); }

  void Make() {
    controller_.reset();
    TKZMMSSendController::Services s;
    s.ProgramDir = program_.dir();
    // Only the file name is logged, so a case can tell whether the editor opened at all. cut_
    // stands for OK with that cut-out, and std::nullopt stands for a cancelled editor.
    s.EditPicture = [this](const std::string& file) -> std::optional<TGraphic> {
      edited_.push_back(std::filesystem::path(file).filename().string());
      return cut_;
    };
    s.Warn = [this](const std::string& text) { shown_.push_back("warn: " + text); };
    s.Inform = [this](const std::string& text) { shown_.push_back("inform: " + text); };
    // Logs each question and answers with answer_, which NewMessage reads to decide whether to
    // clear the page.
    s.Ask = [this](const std::string& text) {
      shown_.push_back("ask: " + text);
      return answer_;
    };
    s.Player = std::make_unique<FakePlayer>(player_);
    controller_ = std::make_unique<TKZMMSSendController>(std::move(s), dispatcher_);
    // Emptied after construction so each test's player log holds only the calls its own steps
    // cause.
    player_.clear();
  }

  TKZMMSSendController& c() { return *controller_; }
  // Picture loading, import and export finish through the dispatcher. RunUntil pumps queued work
  // until Busy turns false, and the assert fails the test if it never does.
  void Finish() { ASSERT_TRUE(dispatcher_.RunUntil([this] { return !c().Busy(); })); }
  void AddImage(const std::string& file) {
    c().AddImageFile(file);
    Finish();
  }
  // Dereferences the current mix frame, so it assumes the page has one; FrameRules shows a page
  // never drops below one frame.
  TFrameMixSingle& Frame() { return *c().CurrentMix(); }
  // std::exchange hands back the log and leaves it empty, so each check sees only what came since
  // the last take.
  std::vector<std::string> TakeShown() { return std::exchange(shown_, {}); }
  std::vector<std::string> TakePlayer() { return std::exchange(player_, {}); }

  // A 4 x 3 red cut-out, what the fake editor gives on OK.
  static TGraphic RedCut() {
    // Pixels must hold Width times Height entries: 4 x 3 gives 12.
    TGraphic g;
    g.Class = TGraphicClass::Bitmap;
    g.Width = 4;
    g.Height = 3;
    g.Pixels.assign(12, 0xFFFF0000u);
    return g;
  }

  ScratchDir program_;
  QueueDispatcher dispatcher_;
  std::vector<std::string> shown_, player_, edited_;
  std::optional<TGraphic> cut_ = RedCut();
  bool answer_ = true;
  std::unique_ptr<TKZMMSSendController> controller_;
};

// A message holds one to ten frames; the eleventh NewFrame is refused with a warning and returns
// false.
TEST_F(MmsController, FrameRules) {
  // A new page holds one empty frame.
  EXPECT_EQ(c().Frames().Count(), 1);
  EXPECT_EQ(c().FrameNoText(), "第1/1帧");
  // Deleting the only frame while it is empty does nothing.
  c().DeleteFrame();
  EXPECT_EQ(c().Frames().Count(), 1);
  EXPECT_TRUE(TakeShown().empty());

  // Nine more frames on top of the starting one reach the limit of ten.
  for (int i = 2; i <= 10; ++i) ASSERT_TRUE(c().NewFrame());
  EXPECT_EQ(c().FrameNoText(), "第10/10帧");
  EXPECT_FALSE(c().NewFrame());
  EXPECT_EQ(TakeShown(), std::vector<std::string>{"warn: 当前彩信帧数已经达到最大帧数，不能增加。"});
  EXPECT_EQ(c().Frames().Count(), 10);

  // Deleting the current frame shows the one that takes its place, or the
  // last; deleting the last frame left starts a fresh message.
  c().ShowFrame(3);
  // Indexes are zero-based but the label counts from one. Deleting index 3 of 10 leaves 9 frames,
  // and the frame that slides into index 3 is shown as "第4/9帧".
  c().DeleteFrame();
  EXPECT_EQ(c().FrameNoText(), "第4/9帧");
  c().ShowFrame(8);
  // Index 8 is the last of nine, so deleting it shows the new last frame, "第8/8帧".
  c().DeleteFrame();
  EXPECT_EQ(c().FrameNoText(), "第8/8帧");
  while (c().Frames().Count() > 1) c().DeleteFrame();
  c().SetFrameText("最后一帧");
  c().SetTitle("标题");
  // With text on the sole frame the delete does act: it clears the frame and the title as well,
  // unlike the empty-frame delete above.
  c().DeleteFrame();
  EXPECT_EQ(c().Frames().Count(), 1);
  EXPECT_TRUE(c().Frames().GetFrame(0)->IsEmpty());
  EXPECT_EQ(c().Title(), "");
  EXPECT_EQ(c().FrameNoText(), "第1/1帧");
}

// StripRow stays within 0 to 9. Moving onto a row that has no frame moves the row only, while
// clicking such a row brings the row back to the current frame.
TEST_F(MmsController, TheStripMovesWithinItsTenRowsAndShowsFramesThatExist) {
  c().NewFrame();
  c().NewFrame();  // three frames, the third current
  struct Step {
    std::function<void(TKZMMSSendController&)> act;
    int row, current;
  };
  // Traced from row 2 with frame 2 current: -1 gives row 1, -1 gives row 0, and another -1 stays
  // at 0. From row 3 a click on empty row 7 snaps back to row 2. Then +9 from row 2 would reach 11
  // and stops at 9, and a further +1 stays at 9.
  const Step steps[] = {
      {[](auto& k) { k.MoveStrip(-1); }, 1, 1},  {[](auto& k) { k.MoveStrip(-1); }, 0, 0},
      {[](auto& k) { k.MoveStrip(-1); }, 0, 0},  {[](auto& k) { k.ClickStrip(2); }, 2, 2},
      {[](auto& k) { k.MoveStrip(+1); }, 3, 2},  // no frame there: the row moves alone
      {[](auto& k) { k.ClickStrip(7); }, 2, 2},  {[](auto& k) { k.MoveStrip(+9); }, 9, 2},
      {[](auto& k) { k.MoveStrip(+1); }, 9, 2},  {[](auto& k) { k.ClickStrip(0); }, 0, 0},
  };
  int n = 0;
  for (const Step& s : steps) {
    s.act(c());
    EXPECT_EQ(c().StripRow(), s.row) << "step " << n;
    EXPECT_EQ(c().Frames().CurrentIndex(), s.current) << "step " << n;
    ++n;
  }
}

TEST_F(MmsController, SizesAreShownInKilobytesWithUpToTwoDecimals) {
  // Bytes are divided by 1024, rounded to two decimals, and trailing zeros are dropped. For
  // example 1000 gives 0.976 and shows "0.98K", 38913 gives 38.0009 and shows "38K", and 10239
  // gives 9.999, which rounds up to "10K".
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0K"}, {512, "0.5K"}, {1024, "1K"}, {1536, "1.5K"}, {1000, "0.98K"}, {5, "0K"}, {38913, "38K"},
      {39000, "38.09K"}, {10239, "10K"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(MmsSizeText(bytes), text) << bytes;

  // The frame's size counts the text as encoded for sending, so two characters make 4 bytes.
  c().SetFrameText("你好");  // 4 bytes in GBK
  EXPECT_EQ(c().FrameSizeText(), MmsSizeText(4));
  c().NewFrame();
  EXPECT_EQ(c().FrameSizeText(), "0K");
  AddImage(TestData("anim.gif"));
  const auto gif = static_cast<std::int64_t>(ReadBytes(TestData("anim.gif")).size());
  EXPECT_EQ(c().FrameSizeText(), MmsSizeText(gif));
  // The message size sums every frame: the GIF in frame two plus the 4 text bytes of frame one.
  EXPECT_EQ(c().MessageSizeText(), MmsSizeText(gif + 4));
}

// GIFs skip the editor and keep their bytes. Other readable pictures open the editor and are
// stored as JPEG. Anything that does not decode as a picture warns and leaves the frame without
// one.
TEST_F(MmsController, PicturesGoThroughTheEditorUnlessTheyAreGifs) {
  const std::string gif_bytes = ReadBytes(TestData("anim.gif"));
  const std::string jpeg_copy = program_.Write("photo.jpeg", ReadBytes(TestData("photo.jpg")));
  const std::string not_a_picture = program_.Write("fake.jpg", "not a picture");
  struct Case {
    const char* name;
    std::string file;
    std::optional<TGraphic> cut;  // what the editor gives
    bool edited;                  // the editor opened
    std::vector<std::string> shown;
    std::function<void(const TFramePicture*)> check;
  };
  const std::vector<Case> cases = {
      {"a GIF is kept as it is", TestData("anim.gif"), RedCut(), false, {},
       [&](const TFramePicture* p) {
         ASSERT_TRUE(p);
         EXPECT_EQ(p->Data(), gif_bytes);
         EXPECT_EQ(p->GetGraphicClass(), TGraphicClass::Gif);
       }},
      {"a JPEG is cut in the editor", TestData("photo.jpg"), RedCut(), true, {},
       [](const TFramePicture* p) {
         ASSERT_TRUE(p);
         const auto sent = DecodeGraphic(p->Data(), TGraphicClass::Jpeg);
         ASSERT_TRUE(sent);
         EXPECT_EQ(sent->Width, 4);
         EXPECT_EQ(sent->Height, 3);
       }},
      {"a \".jpeg\" file is a JPEG", jpeg_copy, RedCut(), true, {},
       [](const TFramePicture* p) {
         ASSERT_TRUE(p);
         EXPECT_EQ(p->GetGraphicClass(), TGraphicClass::Jpeg);
         // The name is cut from its first dot, so a ".jpeg" source is stored under ".jpg".
         EXPECT_EQ(p->GetFileName().substr(p->GetFileName().find('.')), ".jpg");
       }},
      {"a cancelled editor keeps the picture as loaded", TestData("photo.jpg"), std::nullopt, true, {},
       [&](const TFramePicture* p) {
         ASSERT_TRUE(p);
         EXPECT_EQ(p->Data(), ReadBytes(TestData("photo.jpg")));
       }},
      {"a bitmap is cut and sent as a JPEG", TestData("rgb24.bmp"), RedCut(), true, {},
       [](const TFramePicture* p) {
         ASSERT_TRUE(p);
         EXPECT_TRUE(DecodeGraphic(p->Data(), TGraphicClass::Jpeg));
       }},
      {"a file that is no picture", not_a_picture, RedCut(), false, {"warn: 无法加载图片，图片格式错误！"},
       [](const TFramePicture* p) { EXPECT_FALSE(p); }},
      {"a missing file", program_.dir() + "gone.jpg", RedCut(), false, {"warn: 无法加载图片，图片格式错误！"},
       [](const TFramePicture* p) { EXPECT_FALSE(p); }},
      {"a picture of another kind", TestData("ring.mid"), RedCut(), false, {"warn: 无法加载图片，图片格式错误！"},
       [](const TFramePicture* p) { EXPECT_FALSE(p); }},
  };
  // A new page per case keeps one case's picture out of the next. edited_ is cleared by hand
  // because Make does not clear it.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Make();
    cut_ = k.cut;
    edited_.clear();
    AddImage(k.file);
    EXPECT_EQ(!edited_.empty(), k.edited);
    EXPECT_EQ(TakeShown(), k.shown);
    k.check(Frame().Picture());
  }
}

// Kinds 0, 1 and 2 add a picture, a ring tone and a text to the current frame. Kinds 3 and -1
// change nothing: the picture stays the GIF, no frame is added and nothing is shown.
TEST_F(MmsController, TheInProcessEntryTakesPicturesRingTonesAndTexts) {
  c().FrameMessage(0, TestData("anim.gif"));
  Finish();
  c().FrameMessage(1, TestData("ring.mid"));
  c().FrameMessage(2, "来自素材页的文字");
  c().FrameMessage(3, "ignored");
  // The picture handed in under kind -1 would replace the GIF if it were taken, which the class
  // check below rules out.
  c().FrameMessage(-1, TestData("photo.jpg"));
  Finish();
  ASSERT_TRUE(Frame().Picture());
  EXPECT_EQ(Frame().Picture()->GetGraphicClass(), TGraphicClass::Gif);
  ASSERT_TRUE(Frame().Music());
  EXPECT_EQ(Frame().Music()->File(), TestData("ring.mid"));
  ASSERT_TRUE(Frame().Text());
  EXPECT_EQ(Frame().Text()->Text(), "来自素材页的文字");
  EXPECT_EQ(c().Frames().Count(), 1);
  EXPECT_TRUE(TakeShown().empty());
}

// Each "字" is 3 bytes in UTF-8, so 310 of them are cut to 300 characters, that is 900 bytes. The
// emoji has no GBK form, so that text is refused with one message and the earlier text stays. The
// 17-character title is cut to 15.
TEST_F(MmsController, TextsAreCutTo300CharactersAndCharactersGbkLacksAreRefused) {
  std::string long_text;
  for (int i = 0; i < 310; ++i) long_text += "字";
  c().SetFrameText(long_text);
  EXPECT_EQ(Frame().Text()->Text().size(), 300u * 3);
  c().SetFrameText("短信😀");
  EXPECT_EQ(Frame().Text()->Text().size(), 300u * 3);  // kept
  ASSERT_EQ(TakeShown().size(), 1u);
  c().DeleteText();
  EXPECT_FALSE(Frame().Text());
  c().SetTitle("一二三四五六七八九十一二三四五六七");
  EXPECT_EQ(c().Title(), "一二三四五六七八九十一二三四五");
}

// PlayPause toggles between playing and paused. StopMusic always sends "stop" and leaves the state
// Paused, even when pressed twice, and the next PlayPause plays again.
TEST_F(MmsController, RingTonePlaysWhileItsFrameIsShownAndFollowsTheButtons) {
  EXPECT_EQ(c().MusicState(), TMusicState::None);
  c().PlayPause();  // nothing to play
  EXPECT_TRUE(TakePlayer().empty());

  c().AddMusicFile(TestData("ring.mid"));
  EXPECT_EQ(c().MusicState(), TMusicState::Playing);
  EXPECT_EQ(c().MusicLabel(), "ring.mid");
  EXPECT_EQ(TakePlayer(), (std::vector<std::string>{"open ring.mid", "play"}));

  struct Press {
    void (TKZMMSSendController::*act)();
    TMusicState state;
    std::vector<std::string> player;
  };
  const Press presses[] = {
      {&TKZMMSSendController::PlayPause, TMusicState::Paused, {"pause"}},
      {&TKZMMSSendController::PlayPause, TMusicState::Playing, {"play"}},
      {&TKZMMSSendController::StopMusic, TMusicState::Paused, {"stop"}},
      {&TKZMMSSendController::StopMusic, TMusicState::Paused, {"stop"}},
      {&TKZMMSSendController::PlayPause, TMusicState::Playing, {"play"}},
  };
  for (const Press& p : presses) {
    (c().*p.act)();
    EXPECT_EQ(c().MusicState(), p.state);
    EXPECT_EQ(TakePlayer(), p.player);
  }

  // Another frame: its silence closes the player; back, the tone plays.
  c().NewFrame();
  EXPECT_EQ(c().MusicState(), TMusicState::None);
  EXPECT_EQ(c().MusicLabel(), "添加铃声");
  EXPECT_EQ(TakePlayer(), std::vector<std::string>{"close"});
  c().ShowFrame(0);
  EXPECT_EQ(c().MusicState(), TMusicState::Playing);
  EXPECT_EQ(TakePlayer(), (std::vector<std::string>{"open ring.mid", "play"}));

  // A missing file is no ring tone; a player that cannot open is ignored.
  c().AddMusicFile(program_.dir() + "gone.mid");
  EXPECT_EQ(Frame().Music()->File(), TestData("ring.mid"));
  const std::string broken = program_.Write("broken.mid", "MThd");
  c().AddMusicFile(broken);
  EXPECT_EQ(c().MusicState(), TMusicState::Playing);
  EXPECT_TRUE(TakeShown().empty());
  TakePlayer();

  c().DeleteMusic();
  EXPECT_EQ(c().MusicState(), TMusicState::None);
  EXPECT_FALSE(Frame().Music());
  EXPECT_EQ(TakePlayer(), std::vector<std::string>{"close"});
}

// A refused question leaves both frames, the title and the tone. An accepted one resets the
// frames, the title, the music and the strip row, and closes the player.
TEST_F(MmsController, NewMessageAsksThenResets) {
  c().SetTitle("标题");
  c().SetFrameText("文字");
  c().NewFrame();
  c().AddMusicFile(TestData("ring.mid"));
  answer_ = false;
  EXPECT_FALSE(c().NewMessage());
  EXPECT_EQ(c().Frames().Count(), 2);
  answer_ = true;
  TakePlayer();
  EXPECT_TRUE(c().NewMessage());
  EXPECT_EQ(TakeShown(), (std::vector<std::string>{"ask: 您当前编辑的彩信内容将全部清除，是否继续？",
                                                    "ask: 您当前编辑的彩信内容将全部清除，是否继续？"}));
  EXPECT_EQ(c().Frames().Count(), 1);
  EXPECT_TRUE(c().Frames().GetFrame(0)->IsEmpty());
  EXPECT_EQ(c().Title(), "");
  EXPECT_EQ(c().MusicState(), TMusicState::None);
  EXPECT_EQ(c().StripRow(), 0);
  EXPECT_EQ(TakePlayer(), std::vector<std::string>{"close"});
}

// Exported as UTF-8 XML, then imported into a fresh page.
TEST_F(MmsController, EmsFilesRoundTripAsUtf8) {
  cut_ = RedCut();
  c().SetTitle("新春彩信");
  AddImage(TestData("photo.jpg"));
  c().SetFrameText("第一帧：你好");
  c().NewFrame();
  AddImage(TestData("anim.gif"));
  c().AddMusicFile(TestData("ring.mid"));
  c().NewFrame();
  c().SetFrameText("恭喜发财，万事如意");
  // Taken from the frame rather than the file, because the editor replaced the photo with the
  // cut-out's JPEG bytes.
  const std::string jpeg = static_cast<TFrameMixSingle*>(c().Frames().GetFrame(0))->Picture()->Data();

  const std::string file = program_.dir() + "message.ems";
  c().ExportTo(file);
  Finish();
  EXPECT_EQ(TakeShown(), std::vector<std::string>{"inform: 彩信导出完成！"});
  const std::string written = ReadBytes(file);
  EXPECT_TRUE(written.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  EXPECT_NE(written.find("<subject>新春彩信</subject>"), std::string::npos);

  // A new page, so the imported state cannot be confused with what the export left behind.
  Make();
  c().ImportFrom(file);
  Finish();
  EXPECT_TRUE(TakeShown().empty());
  EXPECT_EQ(c().Title(), "新春彩信");
  ASSERT_EQ(c().Frames().Count(), 3);
  EXPECT_EQ(c().Frames().CurrentIndex(), 0);
  const auto frame = [&](int i) { return static_cast<TFrameMixSingle*>(c().Frames().GetFrame(i)); };
  EXPECT_EQ(frame(0)->Picture()->Data(), jpeg);
  EXPECT_EQ(frame(0)->Text()->Text(), "第一帧：你好");
  EXPECT_EQ(frame(1)->Picture()->Data(), ReadBytes(TestData("anim.gif")));
  // The imported tone is compared by content, because the imported frame points at its own file.
  EXPECT_EQ(ReadBytes(frame(1)->Music()->File()), ReadBytes(TestData("ring.mid")));
  EXPECT_EQ(frame(2)->Text()->Text(), "恭喜发财，万事如意");
  EXPECT_FALSE(frame(2)->Picture());
}

// A GBK file imports with its title and frames, and no message is shown.
TEST_F(MmsController, OpeningEmsFiles) {
  // An older program's file in GBK.
  c().ImportFrom(TestData("gbk-message.ems"));
  Finish();
  EXPECT_TRUE(TakeShown().empty());
  EXPECT_EQ(c().Title(), "春节问候");
  ASSERT_EQ(c().Frames().Count(), 2);
  EXPECT_EQ(Frame().Text()->Text(), "新年快乐，万事如意");
  EXPECT_EQ(static_cast<TFrameMixSingle*>(c().Frames().GetFrame(1))->Picture()->Data(),
            ReadBytes(TestData("anim.gif")));

  // A file that does not open keeps the message and says why.
  const std::string broken = program_.Write("broken.ems", "<ems><frame><img name=\"../x.jpg\">AAAA</img></frame></ems>");
  // A failed import shows exactly one warning with the prefix and leaves the earlier message
  // untouched.
  c().ImportFrom(broken);
  Finish();
  const auto shown = TakeShown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("warn: 彩信文件无法打开：")) << shown[0];
  EXPECT_EQ(c().Title(), "春节问候");
  EXPECT_EQ(c().Frames().Count(), 2);

  // More frames than a message may have: refused before any picture is
  // decoded (the first would fail on its own).
  std::string eleven = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ems><subject>多</subject>";
  // Eleven frames are one over the limit. The count is checked before any part is decoded, so the
  // warning names 11 frames.
  for (int i = 0; i < 11; ++i) eleven += "<frame><img name=\"1.gif\">R0lGODlhAQAB</img></frame>";
  c().ImportFrom(program_.Write("eleven.ems", eleven + "</ems>"));
  Finish();
  EXPECT_EQ(TakeShown(), std::vector<std::string>{"warn: 彩信文件无法打开：彩信文件有11帧，超过了10帧"});
  EXPECT_EQ(c().Frames().Count(), 2);

  // A text longer than typing takes (a megabyte here) comes in cut to it,
  // and the page says so.
  std::string long_text(1 << 20, 'x');
  c().ImportFrom(program_.Write("long.ems", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ems><subject>长</subject>"
                                            "<frame><text name=\"1.txt\">" + Base64Encode(long_text, 76) +
                                            "</text></frame></ems>"));
  Finish();
  EXPECT_EQ(TakeShown(), std::vector<std::string>{"warn: 第1帧的文字超过300字，只导入了前300字"});
  ASSERT_EQ(c().Frames().Count(), 1);
  EXPECT_EQ(Frame().Text()->Text(), std::string(300, 'x'));
  EXPECT_EQ(c().Title(), "长");

  // Nothing to save yet.
  Make();
  // An empty page has nothing to export: CanExport returns false and warns.
  EXPECT_FALSE(c().CanExport());
  EXPECT_EQ(TakeShown(), std::vector<std::string>{"warn: 您当前还未添加彩信信息！"});
}

}  // namespace
}  // namespace quillon
