/*
 * Tests the picture functions of graphic.h: classing files by extension, decoding the BMP, GIF and
 * JPEG test data into ARGB pixels, refusing damaged or oversized pictures with a reason, saving
 * each class so that it decodes back, drawing onto white and loading from the Images folder. Small
 * helpers build solid pictures, read one pixel and compare channels within a tolerance. The GIF
 * helpers and byte patches build streams whose header fields claim sizes the bounds must refuse.
 * The tests share no state: each reads its own files or writes into its own ScratchDir.
 */
#include "core/mms/graphic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mms_test_support.h"

namespace quillon {
namespace {

using mms_testing::ExpectIdentified;
using mms_testing::ReadBytes;
using mms_testing::ScratchDir;
using mms_testing::TestData;

// Rows from the top, so pixel (x, y) is at y * Width + x; on a 40-wide picture (3, 29) is index
// 1163. Each term is widened to size_t before the multiply so that it cannot overflow int.
std::uint32_t At(const TGraphic& g, int x, int y) {
  return g.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.Width) + static_cast<std::size_t>(x)];
}

// A Bitmap-class picture of w * h equal pixels with no Encoded bytes, so SaveGraphic has to encode
// its pixels.
TGraphic Solid(int w, int h, std::uint32_t argb) {
  TGraphic g;
  g.Class = TGraphicClass::Bitmap;
  g.Width = w;
  g.Height = h;
  g.Pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), argb);
  return g;
}

// Each channel within `tolerance` (JPEG is lossy).
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  // Blue, green, red and alpha in turn, each difference taken as a signed int; 0xFF2080C0 against
  // 0xFF2485BD differs by 4, 5 and 3, which a tolerance of 8 accepts.
  for (int shift : {0, 8, 16, 24}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

TEST(GraphicClassOfFile, GoesByTheLowerCasedExtension) {
  const std::pair<const char*, TGraphicClass> cases[] = {
      {"a.bmp", TGraphicClass::Bitmap}, {"A.BMP", TGraphicClass::Bitmap}, {"x/y.Jpg", TGraphicClass::Jpeg},
      {"p.gif", TGraphicClass::Gif},    {"p.jpeg", TGraphicClass::Jpeg},  {"p.png", TGraphicClass::None},
      {"gif", TGraphicClass::None},     {"a.gif/b", TGraphicClass::None}, {"a.gif.txt", TGraphicClass::None},
  };
  // Case does not matter, and only the extension after the last dot of the name itself counts:
  // "a.gif/b" and "a.gif.txt" give None, and so do a bare "gif" and the unlisted ".png".
  for (const auto& [file, cls] : cases) EXPECT_EQ(GraphicClassOfFile(file), cls) << file;
}

// Corner pixels as ImageMagick reads the files: rows from the top, colour
// channels in their places, transparency kept.
TEST(DecodeGraphic, ReadsEachFormatTheWayImageMagickDoes) {
  struct Case {
    const char* file;
    int width, height;
    std::uint32_t top_left, bottom_right;
  };
  const Case cases[] = {
      {"rgb24.bmp", 37, 23, 0xFFFF8000, 0xFF0040FF},    // uncompressed, padded rows
      {"palette8.bmp", 20, 16, 0xFFCF132F, 0xFF0505FB},  // 8-bit palette, RLE
      {"anim.gif", 24, 24, 0x00000000, 0x00000000},      // first frame, transparent corners
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::optional<TGraphic> g = LoadGraphicFile(TestData(c.file));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Width, c.width);
    EXPECT_EQ(g->Height, c.height);
    // A pixel with zero alpha is compared as 0 whatever its colour bytes hold; an opaque pixel is
    // compared in full.
    EXPECT_EQ(At(*g, 0, 0) >> 24 ? At(*g, 0, 0) : 0u, c.top_left);
    EXPECT_EQ(At(*g, c.width - 1, c.height - 1) >> 24 ? At(*g, c.width - 1, c.height - 1) : 0u, c.bottom_right);
    // The file's bytes are kept unchanged as Encoded.
    EXPECT_EQ(g->Encoded, ReadBytes(TestData(c.file)));
  }
  const std::optional<TGraphic> gif = LoadGraphicFile(TestData("anim.gif"));
  // The corners are transparent but the centre of the first frame is opaque red.
  EXPECT_EQ(At(*gif, 12, 12), 0xFFFF0000u);  // the red circle of the first frame

  const std::optional<TGraphic> jpeg = LoadGraphicFile(TestData("photo.jpg"));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->Width, 32);
  EXPECT_EQ(jpeg->Height, 24);
  // JPEG is lossy, so the yellow corner is only required within 12 per channel.
  EXPECT_TRUE(Near(At(*jpeg, 0, 0), 0xFFFFFF00, 12)) << std::hex << At(*jpeg, 0, 0);
}

TEST(DecodeGraphic, RefusesDamagedAndOversizedPicturesWithAReason) {
  std::string huge_bmp = ReadBytes(TestData("rgb24.bmp"));
  huge_bmp[18] = '\x40';  // width 0x9C40 = 40000, height 23 -> fits; make the height large too
  huge_bmp[19] = '\x9C';
  // The height is now 40000 as well: 40000 x 40000 = 1 600 000 000 pixels, far past
  // kMaxGraphicPixels of 40 000 000.
  huge_bmp[22] = '\x40';
  huge_bmp[23] = '\x9C';
  std::string huge_gif = ReadBytes(TestData("anim.gif"));
  // The first 0x2C byte is taken as the image descriptor; its bytes 5 to 8 are the image's width
  // and height, both set to 0xFFFF.
  const std::size_t descriptor = huge_gif.find('\x2C');
  huge_gif[descriptor + 5] = huge_gif[descriptor + 6] = huge_gif[descriptor + 7] = huge_gif[descriptor + 8] = '\xFF';
  std::string huge_jpeg = ReadBytes(TestData("photo.jpg"));
  const std::size_t sof = huge_jpeg.find("\xFF\xC0");
  // After the SOF0 marker come two length bytes and one precision byte, then height and width
  // big-endian at 5 to 8, both set to 65535.
  huge_jpeg[sof + 5] = huge_jpeg[sof + 6] = huge_jpeg[sof + 7] = huge_jpeg[sof + 8] = '\xFF';
  const std::string bmp = ReadBytes(TestData("rgb24.bmp"));
  const std::string jpeg = ReadBytes(TestData("photo.jpg"));

  const std::tuple<const char*, std::string, TGraphicClass> cases[] = {
      {"empty", "", TGraphicClass::Jpeg},
      {"text as JPEG", "not a picture", TGraphicClass::Jpeg},
      {"JPEG as GIF", jpeg, TGraphicClass::Gif},
      {"truncated bitmap", bmp.substr(0, bmp.size() / 2), TGraphicClass::Bitmap},
      {"truncated JPEG", jpeg.substr(0, 200), TGraphicClass::Jpeg},
      {"40000 x 40000 bitmap", huge_bmp, TGraphicClass::Bitmap},
      {"65535 x 65535 GIF", huge_gif, TGraphicClass::Gif},
      {"65535 x 65535 JPEG", huge_jpeg, TGraphicClass::Jpeg},
      {"no class", jpeg, TGraphicClass::None},
  };
  for (const auto& [name, bytes, cls] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    // Every case must give nothing and also leave a non-empty reason, including "no class", which
    // is refused whatever the bytes hold.
    EXPECT_FALSE(DecodeGraphic(bytes, cls, &error));
    EXPECT_FALSE(error.empty());
  }
}

// What a header claims is weighed before anything is decoded: against the
// bound the caller gives (any picture to cut from, or a frame's picture as
// it is sent), against a frame's bound for every GIF (sent as it is), and a
// JPEG must run to its end marker (libjpeg would fill a cut-short one with
// grey, after allocating all of it).
// An image descriptor of anim.gif: at 0, 0, 24 x 24, no local palette.
const std::string kAnimImage("\x2C\x00\x00\x00\x00\x18\x00\x18\x00", 9);

// A GIF made here: a 1 x 1 screen with a black and white palette, then
// `blocks`, then the trailer.
std::string MadeGif(const std::string& blocks) {
  // The trailer ";" closes the stream after the given blocks.
  return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 19) + blocks + ";";
}
// An image of `width` x `height` at 0, 0, its data one black pixel.
std::string GifImage(std::uint16_t width, std::uint16_t height) {
  // A descriptor placed at 0, 0; the loop below appends width and then height little-endian, so
  // 60000 (0xEA60) gives 0x60, 0xEA.
  std::string image("\x2C\x00\x00\x00\x00", 5);
  for (std::uint16_t v : {width, height}) {
    image += static_cast<char>(v & 0xFF);
    image += static_cast<char>(v >> 8);
  }
  return image + std::string("\x00\x02\x02\x44\x01\x00", 6);
}

TEST(DecodeGraphic, WeighsTheHeaderBeforeDecoding) {
  const std::string photo = ReadBytes(TestData("photo.jpg"));
  std::string cut_short = photo.substr(0, photo.size() - 2);  // without its end marker
  const std::size_t sof = cut_short.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // 6000 x 6000 is 36 000 000 pixels, under kMaxGraphicPixels, so only the missing end marker can
  // make the decode fail.
  cut_short[sof + 5] = cut_short[sof + 7] = '\x17';  // 6000 x 6000 (0x1770)
  cut_short[sof + 6] = cut_short[sof + 8] = '\x70';
  const auto saved = [](int w, int h, TGraphicClass cls) { return SaveGraphic(Solid(w, h, 0xFF336699), cls); };
  std::string tall_gif = saved(24, 24, TGraphicClass::Gif);
  // The search starts at 13, past the signature and the logical screen descriptor.
  const std::size_t descriptor = tall_gif.find('\x2C', 13);
  ASSERT_NE(descriptor, std::string::npos);
  // 24 x 32792 is only 786 008 pixels, but a side of 32792 is past kFramePictureBound's 1600,
  // which every GIF is also weighed against.
  tall_gif[descriptor + 7] = '\x18';  // 24 x 32792
  tall_gif[descriptor + 8] = '\x80';
  // anim.gif: a 24 x 24 screen and three 24 x 24 images at 0, 0.
  const std::string anim = ReadBytes(TestData("anim.gif"));
  std::vector<std::size_t> images;
  // Searching again from at + 1 finds each descriptor in turn; all three images of anim.gif must
  // match exactly.
  for (std::size_t at = anim.find(kAnimImage); at != std::string::npos; at = anim.find(kAnimImage, at + 1)) {
    images.push_back(at);
  }
  ASSERT_EQ(images.size(), 3u);
  // A copy of anim.gif with 4 bytes overwritten at `at`.
  const auto anim_with = [&](std::size_t at, const char* bytes) {
    std::string gif = anim;
    gif.replace(at, 4, bytes, 4);
    return gif;
  };
  // Offset 6 holds the logical screen's width and height.
  const std::string huge_screen = anim_with(6, "\xFF\xFF\xFF\xFF");              // 65535 x 65535
  const std::string huge_second = anim_with(images[1] + 5, "\x60\xEA\x60\xEA");  // 60000 x 60000
  // The left offset 0x0629 = 1577 plus the image width of 24 makes the canvas 1601 wide, one past
  // 1600.
  const std::string last_placed_far = anim_with(images[2] + 1, "\x29\x06\x00\x00");  // at 1577, 0: 1601 wide
  // 1576 + 24 = 1600 exactly, which the frame bound allows.
  const std::string last_placed_in = anim_with(images[2] + 1, "\x28\x06\x00\x00");   // at 1576, 0: 1600 wide

  // As a frame's picture, 2000 x 1000 fails on both counts: 2 000 000 pixels is over 1 920 000 and
  // 2000 is over 1600. Both 1600 x 1200 and 1200 x 1600 pass, since MaxSide applies to either
  // side. A GIF of 1601 x 1000 fails even under kAnyPictureBound. After a stray byte the canvas
  // grows to hold what follows: 30 x 20 passes, 60000 x 60000 does not.
  const struct {
    const char* name;
    std::string bytes;
    TGraphicClass cls;
    TPictureBound bound;
    bool decoded;
  } cases[] = {
      {"a JPEG cut short whose header says 6000 x 6000", cut_short, TGraphicClass::Jpeg, kAnyPictureBound, false},
      {"a JPEG without its end marker", photo.substr(0, photo.size() - 2), TGraphicClass::Jpeg, kAnyPictureBound, false},
      {"a JPEG with bytes after its end marker", photo + "trailing", TGraphicClass::Jpeg, kAnyPictureBound, true},
      {"a 2000 x 1000 JPEG to cut from", saved(2000, 1000, TGraphicClass::Jpeg), TGraphicClass::Jpeg, kAnyPictureBound,
       true},
      {"the same as a frame's picture", saved(2000, 1000, TGraphicClass::Jpeg), TGraphicClass::Jpeg, kFramePictureBound,
       false},
      {"1600 x 1200 as a frame's picture", saved(1600, 1200, TGraphicClass::Jpeg), TGraphicClass::Jpeg,
       kFramePictureBound, true},
      {"1200 x 1600 as a frame's picture", saved(1200, 1600, TGraphicClass::Jpeg), TGraphicClass::Jpeg,
       kFramePictureBound, true},
      {"1601 x 10 as a frame's picture", saved(1601, 10, TGraphicClass::Jpeg), TGraphicClass::Jpeg, kFramePictureBound,
       false},
      {"a 1600 x 1200 GIF", saved(1600, 1200, TGraphicClass::Gif), TGraphicClass::Gif, kAnyPictureBound, true},
      {"a 1601 x 1000 GIF, sent as it is", saved(1601, 1000, TGraphicClass::Gif), TGraphicClass::Gif, kAnyPictureBound,
       false},
      {"a small GIF whose image says 24 x 32792", tall_gif, TGraphicClass::Gif, kAnyPictureBound, false},
      {"an animated GIF", anim, TGraphicClass::Gif, kAnyPictureBound, true},
      {"a GIF whose logical screen says 65535 x 65535", huge_screen, TGraphicClass::Gif, kAnyPictureBound, false},
      {"a GIF whose second image says 60000 x 60000", huge_second, TGraphicClass::Gif, kAnyPictureBound, false},
      {"a GIF whose last image ends past a frame's width", last_placed_far, TGraphicClass::Gif, kAnyPictureBound,
       false},
      {"a GIF whose last image ends at a frame's width", last_placed_in, TGraphicClass::Gif, kAnyPictureBound, true},
      // A byte between blocks that starts none: some decoders stop there,
      // others skip it and read on, so what follows is weighed too.
      {"a 1 x 1 GIF, a stray 0x00, then a 60000 x 60000 image",
       MadeGif(GifImage(1, 1) + '\0' + GifImage(60000, 60000)), TGraphicClass::Gif, kAnyPictureBound, false},
      {"a 1 x 1 GIF, stray bytes and a comment, then a 60000 x 60000 image",
       MadeGif(GifImage(1, 1) + "x\x01" + std::string("\x21\xFE\x02hi\x00", 6) + GifImage(60000, 60000)),
       TGraphicClass::Gif, kAnyPictureBound, false},
      {"a 1 x 1 GIF, a stray 0x00, then a 30 x 20 image", MadeGif(GifImage(1, 1) + '\0' + GifImage(30, 20)),
       TGraphicClass::Gif, kAnyPictureBound, true},
      {"a bitmap past a frame's bound", saved(1700, 20, TGraphicClass::Bitmap), TGraphicClass::Bitmap,
       kFramePictureBound, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::optional<TGraphic> graphic = DecodeGraphic(c.bytes, c.cls, &error, c.bound);
    // Success and an empty error must always go together.
    EXPECT_EQ(graphic.has_value(), c.decoded) << error;
    EXPECT_EQ(error.empty(), c.decoded) << error;
  }
}

TEST(SaveGraphic, WritesEachClassSoThatItReadsBack) {
  ScratchDir dir;
  TGraphic picture = Solid(40, 30, 0xFF2080C0);
  // The 16 left columns are white and the rest blue, so (3, 29) must read white and (30, 15) blue.
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 16; ++x) picture.Pixels[static_cast<std::size_t>(y) * 40 + static_cast<std::size_t>(x)] = 0xFFFFFFFF;
  }
  const std::tuple<TGraphicClass, const char*, const char*> cases[] = {
      {TGraphicClass::Jpeg, "out.jpg", "JPEG 40 30"},
      {TGraphicClass::Gif, "out.gif", "GIF 40 30"},
      {TGraphicClass::Bitmap, "out.bmp", "BMP3 40 30"},
  };
  for (const auto& [cls, file, identified] : cases) {
    SCOPED_TRACE(file);
    const std::string bytes = SaveGraphic(picture, cls);
    // The written file must be identified with the given format and size.
    ExpectIdentified(dir.Write(file, bytes), identified);
    const std::optional<TGraphic> back = DecodeGraphic(bytes, cls);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Width, 40);
    EXPECT_EQ(back->Height, 30);
    // A tolerance of 8 allows for JPEG's loss.
    EXPECT_TRUE(Near(At(*back, 30, 15), 0xFF2080C0, 8)) << std::hex << At(*back, 30, 15);
    EXPECT_TRUE(Near(At(*back, 3, 29), 0xFFFFFFFF, 8)) << std::hex << At(*back, 3, 29);
  }
}

TEST(SaveGraphic, KeepsTheBytesOfItsOwnClassAndTheTransparencyOfAGif) {
  const std::optional<TGraphic> gif = LoadGraphicFile(TestData("anim.gif"));
  ASSERT_TRUE(gif);
  // Saving in its own class returns the Encoded bytes unchanged.
  EXPECT_EQ(SaveGraphic(*gif, TGraphicClass::Gif), ReadBytes(TestData("anim.gif")));

  TGraphic pixels_only = *gif;
  // With Encoded cleared the pixels must be encoded; the transparent corner has to come back with
  // alpha 0 and the red centre exactly.
  pixels_only.Encoded.clear();
  const std::optional<TGraphic> again = DecodeGraphic(SaveGraphic(pixels_only, TGraphicClass::Gif), TGraphicClass::Gif);
  ASSERT_TRUE(again);
  EXPECT_EQ(At(*again, 0, 0) >> 24, 0u);
  EXPECT_EQ(At(*again, 12, 12), 0xFFFF0000u);

  TGraphic nothing;
  // A default TGraphic has no pixels, so saving it throws.
  EXPECT_THROW(SaveGraphic(nothing, TGraphicClass::Jpeg), TMMSError);
}

// More colours than a GIF palette holds: reduced, transparency kept.
TEST(SaveGraphic, ReducesAPictureOfManyColoursToAPaletteAsGif) {
  TGraphic g = Solid(64, 64, 0);
  for (std::size_t i = 0; i < g.Pixels.size(); ++i) {
    // Red steps by 4 across and green by 4 down: 64 x 64 = 4096 colours, more than a 256-colour
    // palette holds.
    g.Pixels[i] = 0xFF000000u | static_cast<std::uint32_t>((i % 64) * 4) << 16 | static_cast<std::uint32_t>(i / 64 * 4) << 8;
  }
  // One transparent pixel, which the palette must keep.
  g.Pixels[0] = 0x00000000;
  const std::optional<TGraphic> back = DecodeGraphic(SaveGraphic(g, TGraphicClass::Gif), TGraphicClass::Gif);
  ASSERT_TRUE(back);
  EXPECT_EQ(At(*back, 0, 0) >> 24, 0u);
  // The expected value at (40, 50) is 0xFFA0C800 (red 160, green 200); the reduced colour may
  // differ by up to 24 per channel.
  EXPECT_TRUE(Near(At(*back, 40, 50), g.Pixels[50 * 64 + 40], 24)) << std::hex << At(*back, 40, 50);
  EXPECT_EQ(At(*back, 40, 50) >> 24, 0xFFu);
}

TEST(GraphicToBitmap, DrawsThePictureOverWhite) {
  TGraphic g = Solid(3, 1, 0xFF102030);
  g.Class = TGraphicClass::Gif;
  g.Pixels[1] = 0x00000000;  // transparent
  g.Pixels[2] = 0x80000000;  // half black
  const TGraphic bitmap = GraphicToBitmap(g);
  EXPECT_EQ(bitmap.Class, TGraphicClass::Bitmap);
  EXPECT_EQ(bitmap.Pixels[0], 0xFF102030u);
  EXPECT_EQ(bitmap.Pixels[1], 0xFFFFFFFFu);
  // Black at alpha 0x80 over white gives 255 - 128 = 127 = 0x7F per channel.
  EXPECT_EQ(bitmap.Pixels[2], 0xFF7F7F7Fu);
}

TEST(LoadImagesFolderGraphic, TakesPlainNamesInsideTheImagesFolder) {
  ScratchDir program;
  program.Write("Images/Music.gif", ReadBytes(TestData("anim.gif")));
  program.Write("secret.gif", ReadBytes(TestData("anim.gif")));
  program.Write("Images/broken.jpg", "not a picture");
  EXPECT_TRUE(LoadImagesFolderGraphic(program.dir(), "Music.gif"));
  // secret.gif exists, yet "../" is refused as not a plain name; a missing file, bytes that do not
  // decode, ".png" (class None) and an empty name give nothing as well.
  for (const char* name : {"../secret.gif", "missing.gif", "broken.jpg", "Music.png", ""}) {
    EXPECT_FALSE(LoadImagesFolderGraphic(program.dir(), name)) << name;
  }
}

}  // namespace
}  // namespace quillon
