/*
 * Tests how the MMS part factory, the parts it makes and the frame list number, check, convert and
 * serialise pictures, text and ring tones. Every test shares one fixture: a name counter, a
 * factory built on it, and a scratch folder for copies and written results. Each factory call
 * takes the next number from the counter, so expected names and file names depend on the order of
 * calls within a test. Picture output is checked by decoding it again and, when ImageMagick is
 * installed, by `identify`.
 */
#include "core/mms/mms_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/config/sms_text.h"
#include "core/mms/frame_list.h"
#include "core/services/base64.h"
#include "mms_test_support.h"

namespace quillon {
namespace {

using mms_testing::ExpectIdentified;
using mms_testing::ReadBytes;
using mms_testing::ScratchDir;
using mms_testing::TestData;

// names_ is declared before factory_ because the factory is built from it, and members are
// initialised in declaration order. dir_ is removed with everything in it when the test ends.
class MMSFrames : public ::testing::Test {
 protected:
  TFrameNames names_;
  TFrameFactory factory_{names_};
  ScratchDir dir_;
};

// The picture, text and music parts take numbers 1, 2 and 3 in the order they are created. Each
// kind has its own name prefix, ID prefix and file extension, but all kinds share one counter.
TEST_F(MMSFrames, AFreshCounterNumbersPartsFromOne) {
  auto picture = factory_.CreatePicture(TestData("photo.jpg"));
  auto text = factory_.CreateText("你好");
  auto music = factory_.CreateMusic(TestData("ring.mid"));
  ASSERT_TRUE(picture && text && music);
  const std::tuple<const TMMSFrame*, int, const char*, const char*, const char*> cases[] = {
      {picture.get(), 1, "PIC1", "img1", "1.jpg"},
      {text.get(), 2, "Txt2", "txt2", "2.txt"},
      {music.get(), 3, "Music3", "mid3", "3.mid"},
  };
  for (const auto& [part, index, name, id, file] : cases) {
    EXPECT_EQ(part->Index(), index);
    EXPECT_EQ(part->Name(), name);
    EXPECT_EQ(part->GetID(), id);
    EXPECT_EQ(part->GetFileName(), file);
  }
  // The mixed frame takes number 4. Kind 5 yields nothing, but the next text name is Txt6, so the
  // refused call still used up a number.
  EXPECT_EQ(factory_.CreateMixFrame()->Name(), "MixFrame4");
  EXPECT_FALSE(names_.NextFrameName(5));
  EXPECT_EQ(names_.NextFrameName(kFrameText)->Name, "Txt6");
}

TEST_F(MMSFrames, TheFactoryTakesBmpJpgAndGifOnly) {
  // ".jpeg" is a JPEG too; its part is named ".jpg" all the same.
  const std::string jpeg_copy = dir_.Write("photo.jpeg", ReadBytes(TestData("photo.jpg")));
  const auto jpeg = factory_.CreatePicture(jpeg_copy);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->GetGraphicClass(), TGraphicClass::Jpeg);
  EXPECT_TRUE(jpeg->GetFileName().ends_with(".jpg"));
  // A PNG name on JPEG bytes, bytes that are no picture, bitmap bytes under a GIF name and a file
  // that does not exist are each refused. Each refusal must leave a text in `error`.
  const std::string png = dir_.Write("photo.png", ReadBytes(TestData("photo.jpg")));
  const std::string broken = dir_.Write("broken.jpg", "no picture here");
  const std::string bmp_as_gif = dir_.Write("bitmap.gif", ReadBytes(TestData("rgb24.bmp")));
  for (const std::string& file : {png, broken, bmp_as_gif, dir_.dir() + "missing.gif"}) {
    std::string error;
    EXPECT_FALSE(factory_.CreatePicture(file, &error)) << file;
    EXPECT_FALSE(error.empty()) << file;
  }
}

// Bitmaps are re-encoded as JPEG parts named ".jpg". JPEG and GIF files keep their class.
TEST_F(MMSFrames, ABitmapBecomesAJpegPartAndJpgAndGifKeepTheirBytes) {
  struct Case {
    const char* file;
    TGraphicClass cls;
    const char* extension;
    const char* identified;
  };
  const Case cases[] = {
      {"rgb24.bmp", TGraphicClass::Jpeg, ".jpg", "JPEG 37 23"},
      {"palette8.bmp", TGraphicClass::Jpeg, ".jpg", "JPEG 20 16"},
      {"photo.jpg", TGraphicClass::Jpeg, ".jpg", "JPEG 32 24"},
      {"anim.gif", TGraphicClass::Gif, ".gif", "GIF 24 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto part = factory_.CreatePicture(TestData(c.file));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->GetGraphicClass(), c.cls);
    // The file name is the part's number plus the extension of its class, for example "1.jpg" for
    // the first part.
    EXPECT_EQ(part->GetFileName(), std::to_string(part->Index()) + c.extension);
    EXPECT_EQ(part->GetSize(), static_cast<std::int64_t>(part->Data().size()));
    ExpectIdentified(dir_.Write(part->GetFileName(), part->Data()), c.identified);
    ASSERT_TRUE(DecodeGraphic(part->Data(), c.cls));
    // Only a file whose class already matches its part's class must keep its bytes unchanged. A
    // re-encoded bitmap is skipped here.
    if (c.cls == GraphicClassOfFile(c.file)) {
      EXPECT_EQ(part->Data(), ReadBytes(TestData(c.file)));
    }
  }
}

// The 10×8 crop is opaque, so alpha plays no part. A GIF part is written back as GIF, and a part
// made from a bitmap is written back as JPEG.
TEST_F(MMSFrames, AnEditedPictureIsSentInItsPartsClass) {
  TGraphic crop;
  crop.Class = TGraphicClass::Bitmap;
  crop.Width = 10;
  crop.Height = 8;
  crop.Pixels.assign(80, 0xFF00FF00);
  const std::pair<const char*, const char*> cases[] = {{"anim.gif", "GIF 10 8"}, {"rgb24.bmp", "JPEG 10 8"}};
  for (const auto& [file, identified] : cases) {
    // ReplaceImage changes the shown picture. SetEditedBitmap changes only the current picture,
    // and GetGraphic keeps the original size: 24 wide for the GIF, 37 for the bitmap.
    for (bool replace : {false, true}) {
      SCOPED_TRACE(std::string(file) + (replace ? " ReplaceImage" : " SetEditedBitmap"));
      auto part = factory_.CreatePicture(TestData(file));
      ASSERT_TRUE(part);
      const std::string before = part->Data();
      if (replace) {
        part->ReplaceImage(crop);
        EXPECT_EQ(part->GetShowGraphic().Width, 10);
      } else {
        part->SetEditedBitmap(crop);
        EXPECT_EQ(part->GetCurrentGraphic().Width, 10);
        EXPECT_EQ(part->GetGraphic().Width, before == ReadBytes(TestData("anim.gif")) ? 24 : 37);
      }
      EXPECT_NE(part->Data(), before);
      ExpectIdentified(dir_.Write("edited", part->Data()), identified);
      const auto back = DecodeGraphic(part->Data(), part->GetGraphicClass());
      ASSERT_TRUE(back);
      EXPECT_EQ(back->Width, 10);
    }
  }
}

TEST_F(MMSFrames, AGifIsShownFlattenedAndAPictureOfNoPartClassIsRefused) {
  auto gif = factory_.CreatePicture(TestData("anim.gif"));
  ASSERT_TRUE(gif);
  // In the shown picture, the GIF's transparent corner pixel is composed over white, giving opaque
  // white. GetGraphic still holds that pixel with alpha 0.
  EXPECT_EQ(gif->GetShowGraphic().Pixels[0], 0xFFFFFFFFu);  // transparent corner over white
  EXPECT_EQ(gif->GetGraphic().Pixels[0] >> 24, 0u);
  // A graphic whose Class is left unset cannot become a picture part. The constructor throws
  // TMMSError with the same text that the codec's Encode gives for a class it does not write.
  TGraphic unknown;
  unknown.Width = unknown.Height = 1;
  unknown.Pixels = {0xFF000000};
  try {
    TFramePicture part(unknown);
    FAIL();
  } catch (const TMMSError& e) {
    EXPECT_STREQ(e.what(), "彩信不支持该图形格式");
  }
}

TEST_F(MMSFrames, TextIsSentAsGbkAndCharactersGbkLacksAreRefusedByName) {
  auto text = factory_.CreateText("你好, MMS");
  ASSERT_TRUE(text);
  // The two Chinese characters take four bytes and ", MMS" takes five, hence a size of 9.
  EXPECT_EQ(text->GetStream(), "\xC4\xE3\xBA\xC3, MMS");
  EXPECT_EQ(text->GetSize(), 9);
  EXPECT_EQ(text->GetTextLength(), SMSTextLength("你好, MMS"));
  EXPECT_FALSE(factory_.CreateText(""));

  // Each refused text must name the offending character in the error. For bytes that are not valid
  // UTF-8, the error must contain the given word instead.
  const std::pair<const char*, const char*> refused[] = {
      {"笑😀", "😀"}, {"Café ₩", "₩"}, {"\xFF\xFE", "有效"}};
  for (const auto& [value, named] : refused) {
    SCOPED_TRACE(value);
    try {
      factory_.CreateText(value);
      ADD_FAILURE() << "accepted";
    } catch (const TMMSError& e) {
      EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
    }
    // A refused SetText throws and leaves the earlier text in place.
    EXPECT_THROW(text->SetText(value), TMMSError);
    EXPECT_EQ(text->Text(), "你好, MMS");
  }
  EXPECT_NE(CheckMMSText("😀").find("U+1F600"), std::string::npos);
}

// The part reads its file when asked rather than holding a copy. After the file is removed, its
// size is -1 and it still does not count as empty. GetBase64 throws with the file's name, and a
// new part cannot be made from the path.
TEST_F(MMSFrames, AMusicPartWhoseFileIsGoneHasSizeMinusOneAndNamesTheFile) {
  const std::string file = dir_.Write("tone.mid", ReadBytes(TestData("ring.mid")));
  auto music = factory_.CreateMusic(file);
  ASSERT_TRUE(music);
  EXPECT_EQ(music->GetSize(), 267);
  EXPECT_EQ(music->GetStream(), ReadBytes(TestData("ring.mid")));
  std::filesystem::remove(file);
  EXPECT_EQ(music->GetSize(), -1);
  EXPECT_FALSE(music->IsEmpty());
  try {
    music->GetBase64();
    FAIL();
  } catch (const TMMSError& e) {
    EXPECT_NE(std::string(e.what()).find("tone.mid"), std::string::npos);
  }
  EXPECT_FALSE(factory_.CreateMusic(file));
}

TEST_F(MMSFrames, AMixedFrameCountsAndSizesItsPartsAndRefusesTheWholeFrameOperations) {
  // Each frame added to the list takes numbers from the fixture's counter, and the list writes
  // into the scratch folder.
  TFrameList list(factory_, dir_.dir());
  TFrameMixSingle* text_only = list.AddMixFrame({}, "短信");
  EXPECT_EQ(text_only->GetPartCount(), 1);
  EXPECT_EQ(text_only->GetSize(), 4);
  TFrameMixSingle* full = list.AddMixFrame(TestData("anim.gif"), "abc", TestData("ring.mid"));
  EXPECT_EQ(full->GetPartCount(), 3);
  // The GIF is 266 bytes, "abc" is 3 and the ring tone is 267, so the sizes add up to 536. The
  // list total adds the text-only frame's 4 bytes, and the empty frame adds nothing.
  EXPECT_EQ(full->GetSize(), 266 + 3 + 267);
  TFrameMixSingle* empty = list.AddMixFrame();
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(empty->GetPartCount(), 0);
  EXPECT_EQ(list.GetPartCount(), 4);
  EXPECT_EQ(list.GetTotalSize(), 4 + 266 + 3 + 267);
  // The current index is 2, the zero-based index of the last frame added.
  EXPECT_EQ(list.CurrentIndex(), 2);

  // A mixed frame has no single stream, Base64 or file name of its own. Each of these calls must
  // throw with exactly the listed text.
  const std::pair<std::function<void()>, const char*> forbidden[] = {
      {[&] { full->GetStream(); }, "不能调用TFrameMixSingle.GetStream"},
      {[&] { full->GetBase64(); }, "不能调用TFrameMixSingle.GetBase64"},
      {[&] { full->GetFileName(); }, "不能调用TFrameMixSingle.GetFileName"},
  };
  for (const auto& [call, text] : forbidden) {
    try {
      call();
      ADD_FAILURE() << text;
    } catch (const TMMSError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }

  // Setting and clearing parts.
  full->SetText("");
  full->SetMusic("");
  EXPECT_FALSE(full->Text());
  EXPECT_FALSE(full->Music());
  // A failed SetPicture also removes the frame's earlier picture.
  EXPECT_FALSE(full->SetPicture(TestData("missing.gif")));
  EXPECT_FALSE(full->Picture());
  text_only->SetText("新的");
  EXPECT_EQ(text_only->Text()->Text(), "新的");
}

// Each frame takes a number for itself before its parts do. That gives Txt2; then 4.jpg, 5.txt and
// 6.mid after frame 3; then 9.gif after frames 7 and 8. The empty frame contributes no file. Kind
// 1 is a picture, 2 is text and 3 is music.
TEST_F(MMSFrames, PartFilesComeInFrameOrderPictureTextMusic) {
  TFrameList list(factory_, dir_.dir());
  list.AddMixFrame({}, "second frame");
  list.AddMixFrame(TestData("rgb24.bmp"), "文字", TestData("ring.mid"));
  list.AddMixFrame();
  list.AddMixFrame(TestData("anim.gif"));
  const TPartFiles parts = list.BuildFileInfo();
  ASSERT_TRUE(parts.Error.empty()) << parts.Error;
  ASSERT_EQ(parts.Files.size(), 5u);
  const std::pair<std::uint8_t, std::string> expected[] = {
      {2, "2.txt"}, {1, "4.jpg"}, {2, "5.txt"}, {3, "6.mid"}, {1, "9.gif"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(parts.Files[i].Kind, expected[i].first) << i;
    EXPECT_EQ(parts.Files[i].FileName, expected[i].second) << i;
    EXPECT_TRUE(parts.Files[i].Note.empty());
  }
  std::string bytes;
  ASSERT_TRUE(Base64Decode(parts.Files[3].Base64, bytes));
  EXPECT_EQ(bytes, ReadBytes(TestData("ring.mid")));
  ASSERT_TRUE(Base64Decode(parts.Files[4].Base64, bytes));
  // The Base64 text is broken with CRLF every 76 characters, so the first break sits at offset 76.
  EXPECT_EQ(bytes, ReadBytes(TestData("anim.gif")));
  // 76 characters a line.
  EXPECT_EQ(parts.Files[4].Base64.find("\r\n"), 76u);
}

// A ring tone whose file is gone makes the whole build return no files, with an error naming the
// missing file.
TEST_F(MMSFrames, PartFilesNameARingToneWhoseFileIsGone) {
  const std::string file = dir_.Write("gone.mid", ReadBytes(TestData("ring.mid")));
  TFrameList list(factory_, dir_.dir());
  list.AddMixFrame({}, "text", file);
  std::filesystem::remove(file);
  const TPartFiles parts = list.BuildFileInfo();
  EXPECT_TRUE(parts.Files.empty());
  EXPECT_NE(parts.Error.find("gone.mid"), std::string::npos) << parts.Error;
}

}  // namespace
}  // namespace quillon
