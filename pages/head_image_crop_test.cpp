// The crop editor's geometry and pixels on the committed pictures of
// pages/testdata (a 1000 x 800 JPEG of a gradient with a red rectangle, a
// 50 x 50 PNG, a cut-short JPEG) and core/mms/testdata.
#include "pages/head_image_crop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/mms/mms_frame.h"

namespace quillon {
namespace {

std::string Data(const std::string& relative) {
  const char* root = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}
const std::string kLarge = Data("pages/testdata/crop-1000x800.jpg");
const std::string kSmall = Data("pages/testdata/crop-50x50.png");

// Within JPEG's loss of the colour.
bool Near(QRgb got, QRgb want, int tolerance = 40) {
  return std::abs(qRed(got) - qRed(want)) <= tolerance && std::abs(qGreen(got) - qGreen(want)) <= tolerance &&
         std::abs(qBlue(got) - qBlue(want)) <= tolerance;
}
constexpr QRgb kRed = 0xFFC02020;     // the large picture's rectangle, x 60..360, y 60..260
constexpr QRgb kOrange = 0xFFFF8000;  // the small picture, but for
constexpr QRgb kBlue = 0xFF0040FF;    // its top left 25 x 25

struct GeometryCase {
  const char* name;
  std::string file;
  std::function<void(THeadImageCrop&)> act;
  QSize shown;
  QPoint scroll;
  QRect selection;
  int angle;
};

TEST(THeadImageCrop, GeometryFollowsTheViewTheFrameAndEachStep) {
  const auto none = [](THeadImageCrop&) {};
  const std::vector<GeometryCase> cases = {
      // Scrolled to the middle, the frame over the picture's centre (500, 400).
      {"large picture as loaded", kLarge, none, {1000, 800}, {308, 251}, {142, 99, 100, 100}, 0},
      // Centred in the view at (166, 124); the frame hangs 25 pixels over it.
      {"small picture as loaded", kSmall, none, {50, 50}, {0, 0}, {141, 99, 100, 100}, 0},
      // The clamp to the view's bottom comes last: the top lies above the view.
      {"240×320 frame", kLarge, [](THeadImageCrop& c) { c.SetSizeIndex(4); }, {1000, 800}, {308, 251},
       {142, -22, 240, 320}, 0},
      {"80x80 frame keeps its place", kLarge, [](THeadImageCrop& c) { c.SetSizeIndex(0); }, {1000, 800},
       {308, 251}, {142, 99, 80, 80}, 0},
      // trunc(trunc(trunc(1.1 W) x 1.1) x 1.1): 1100, 1210, 1331 and 880, 968, 1064.
      {"放大 three times", kLarge,
       [](THeadImageCrop& c) {
         for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.Zoom(1.1));
       },
       {1331, 1064}, {474, 383}, {142, 99, 100, 100}, 0},
      {"缩小", kLarge, [](THeadImageCrop& c) { ASSERT_TRUE(c.Zoom(0.9)); }, {900, 720}, {258, 211},
       {142, 99, 100, 100}, 0},
      // First to the frame's height (trunc(1000 / 800 x 320) = 400 wide),
      // then to its width (trunc(320 / 400 x 240) = 192 high); both recentre.
      {"自适应 once", kLarge,
       [](THeadImageCrop& c) {
         c.SetSizeIndex(4);
         c.Fit();
       },
       {400, 320}, {8, 11}, {72, -22, 240, 320}, 0},
      {"自适应 twice", kLarge,
       [](THeadImageCrop& c) {
         c.SetSizeIndex(4);
         c.Fit();
         c.Fit();
       },
       {240, 192}, {0, 0}, {71, -22, 240, 320}, 0},
      {"旋转", kLarge, [](THeadImageCrop& c) { c.Rotate(); }, {800, 1000}, {208, 351}, {142, 99, 100, 100}, -90},
      {"旋转 four times", kLarge,
       [](THeadImageCrop& c) {
         for (int i = 0; i < 4; ++i) c.Rotate();
       },
       {1000, 800}, {308, 251}, {142, 99, 100, 100}, 0},
      {"旋转 three times", kLarge,
       [](THeadImageCrop& c) {
         for (int i = 0; i < 3; ++i) c.Rotate();
       },
       {800, 1000}, {208, 351}, {142, 99, 100, 100}, -270},
      {"原图 after a turn and a zoom", kLarge,
       [](THeadImageCrop& c) {
         c.Rotate();
         c.Zoom(1.1);
         c.Original();
       },
       {1000, 800}, {308, 251}, {142, 99, 100, 100}, 0},
      // A zoom after a turn scales the turned base picture.
      {"旋转 then 放大", kLarge,
       [](THeadImageCrop& c) {
         c.Rotate();
         c.Zoom(1.1);
       },
       {880, 1100}, {248, 401}, {142, 99, 100, 100}, -90},
      {"24-bit BMP", Data("core/mms/testdata/rgb24.bmp"), none, {37, 23}, {0, 0}, {142, 99, 100, 100}, 0},
      {"8-bit BMP", Data("core/mms/testdata/palette8.bmp"), none, {20, 16}, {0, 0}, {141, 99, 100, 100}, 0},
      {"animated GIF", Data("core/mms/testdata/anim.gif"), none, {24, 24}, {0, 0}, {141, 99, 100, 100}, 0},
      // Nothing to show: the frame centred on the view's middle.
      {"cut-short JPEG", Data("pages/testdata/crop-truncated.jpg"), none, {0, 0}, {0, 0}, {141, 99, 100, 100}, 0},
      {"a file of another kind", Data("core/mms/testdata/ring.mid"), none, {0, 0}, {0, 0}, {141, 99, 100, 100}, 0},
      {"a missing file", Data("pages/testdata/no-such.png"), none, {0, 0}, {0, 0}, {141, 99, 100, 100}, 0},
      {"steps on no picture", Data("pages/testdata/crop-truncated.jpg"),
       [](THeadImageCrop& c) {
         EXPECT_FALSE(c.Zoom(1.1));
         c.Fit();
         c.Rotate();
         c.Original();
       },
       {0, 0}, {0, 0}, {141, 99, 100, 100}, 0},
  };
  for (const GeometryCase& k : cases) {
    SCOPED_TRACE(k.name);
    THeadImageCrop crop;
    crop.LoadFile(k.file);
    k.act(crop);
    EXPECT_EQ(crop.Shown().size(), k.shown);
    EXPECT_EQ(crop.ScrollPosition(), k.scroll);
    EXPECT_EQ(crop.Selection(), k.selection);
    EXPECT_EQ(crop.Angle(), k.angle);
    if (k.shown.isEmpty()) {
      EXPECT_TRUE(crop.CutOut().isNull());
    } else {
      EXPECT_EQ(crop.CutOut().size(), k.selection.size());
    }
  }
}

// The editor holds no picture with a side past its limit, whatever the
// file's size: a 72-byte GIF's logical screen may be 24 x 32792.
TEST(ReadCropPicture, RefusesASidePastTheLimitWhenItIsRead) {
  const QByteArray tall_screen = QByteArray::fromBase64(
      "R0lGODhhGAAYgPAAAP8AAAAAACH5BAlUAAEAIf8LTkVUU0NBUEUyLjADAQAAACwAAAAAGAAYAAACMozEYgmejLKBW9lphgA7");
  QByteArray at_limit = tall_screen;
  at_limit[8] = 0x00;  // the logical screen 24 x 8192
  at_limit[9] = 0x20;
  const QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto file = [&](const char* name, const QByteArray& bytes) {
    QFile out(dir.filePath(name));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return dir.filePath(name).toStdString();
  };
  QImage wide(kCropMaxSide + 1, 1, QImage::Format_RGB32);
  wide.fill(Qt::white);
  ASSERT_TRUE(wide.save(dir.filePath("wide.png")));
  const struct {
    const char* name;
    std::string file;
    QSize read;  // 0 x 0: refused
  } cases[] = {
      {"a GIF whose screen is 32792 high", file("tall.gif", tall_screen), {0, 0}},
      {"a GIF whose screen is at the limit", file("limit.gif", at_limit), {24, kCropMaxSide}},
      {"a PNG a pixel wider than the limit", dir.filePath("wide.png").toStdString(), {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadCropPicture(c.file).size(), c.read);
    THeadImageCrop crop;
    crop.LoadFile(c.file);
    EXPECT_LE(crop.Shown().height(), kCropMaxSide);
    EXPECT_LE(crop.Shown().width(), kCropMaxSide);
  }
}

TEST(THeadImageCrop, TheCutOutIsWhatLiesUnderTheFrameAndTheDialogsColourBeyondThePicture) {
  THeadImageCrop large;
  large.LoadFile(kLarge);
  EXPECT_EQ(large.Caption(), "图片编辑-crop-1000x800.jpg");
  // Scrolled to the top left, the frame (142, 99) lies inside the red
  // rectangle, whatever the scroll did to the frame's place in the view.
  large.ScrollTo(0, 0);
  EXPECT_EQ(large.Selection(), QRect(142, 99, 100, 100));
  for (QPoint p : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 99), QPoint(99, 99), QPoint(50, 50)}) {
    EXPECT_TRUE(Near(large.CutOut().pixel(p), kRed)) << p.x() << "," << p.y();
  }
  // Scrolling past the end stops at it.
  large.ScrollTo(5000, -3);
  EXPECT_EQ(large.ScrollPosition(), QPoint(617, 0));

  THeadImageCrop small;
  small.LoadFile(kSmall);
  const QImage& cut = small.CutOut();
  // The picture lies at (25, 25) - (74, 74) of the cut-out.
  for (QPoint p : {QPoint(0, 0), QPoint(24, 24), QPoint(75, 75), QPoint(99, 0), QPoint(0, 99)}) {
    EXPECT_EQ(cut.pixel(p), kCropBackground) << p.x() << "," << p.y();
  }
  EXPECT_EQ(cut.pixel(25, 25), kBlue);
  EXPECT_EQ(cut.pixel(74, 74), kOrange);
}

TEST(THeadImageCrop, DraggingPlacesTheFrameUnclampedUntilReleased) {
  THeadImageCrop crop;
  crop.LoadFile(kLarge);
  const QImage before = crop.CutOut();
  crop.DragTo({10, 10});  // no drag started
  EXPECT_EQ(crop.Selection().topLeft(), QPoint(142, 99));
  crop.BeginDrag({30, 40});
  crop.DragTo({400, 20});
  EXPECT_EQ(crop.Selection().topLeft(), QPoint(370, -20));
  EXPECT_EQ(crop.CutOut(), before);
  crop.EndDrag();
  // Released: clamped into the view and cut anew.
  EXPECT_EQ(crop.Selection(), QRect(283, 0, 100, 100));
  EXPECT_NE(crop.CutOut(), before);
  // The place is remembered: a smaller frame sits where the drag left it.
  crop.SetSizeIndex(0);
  EXPECT_EQ(crop.Selection(), QRect(303, 0, 80, 80));
}

TEST(THeadImageCrop, TurnsAreExactQuarterTurnsClockwise) {
  // Odd and even sides: a turn that rounded the centre would lose a row.
  QImage three_by_two(3, 2, QImage::Format_RGB32);
  const QRgb p[2][3] = {{0xFF000001, 0xFF000002, 0xFF000003}, {0xFF000004, 0xFF000005, 0xFF000006}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) three_by_two.setPixel(x, y, p[y][x]);
  const QImage turned = RotateBitmap(three_by_two, -90, 0xFFFFFFFF);
  ASSERT_EQ(turned.size(), QSize(2, 3));
  // Clockwise: the bottom row becomes the left column, read upwards.
  const QRgb want[3][2] = {{p[1][0], p[0][0]}, {p[1][1], p[0][1]}, {p[1][2], p[0][2]}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(turned.pixel(x, y), want[y][x]) << x << "," << y;
  const QImage half = RotateBitmap(three_by_two, -180, 0xFFFFFFFF);
  ASSERT_EQ(half.size(), QSize(3, 2));
  EXPECT_EQ(half.pixel(0, 0), p[1][2]);
  EXPECT_EQ(half.pixel(2, 1), p[0][0]);
  // Other angles: the fixed-point size rule, corners in the background.
  const QImage diagonal = RotateBitmap(QImage(100, 50, QImage::Format_RGB32), 45, 0xFF123456);
  EXPECT_EQ(diagonal.size(), QSize((100 * 46340 + 50 * 46340) >> 16, (100 * 46340 + 50 * 46340) >> 16));
  EXPECT_EQ(diagonal.pixel(0, 0), 0xFF123456u);

  // On the pictures: four turns give the first one back pixel for pixel,
  // and a turn moves the small picture's blue corner to the top right.
  for (const std::string& file : {kLarge, kSmall}) {
    THeadImageCrop crop;
    crop.LoadFile(file);
    for (int i = 0; i < 4; ++i) crop.Rotate();
    EXPECT_EQ(crop.Shown(), crop.Base()) << file;
  }
  THeadImageCrop small;
  small.LoadFile(kSmall);
  small.Rotate();
  EXPECT_EQ(small.Shown().pixel(49, 0), kBlue);
  EXPECT_EQ(small.Shown().pixel(0, 0), kOrange);
  EXPECT_EQ(small.Shown().pixel(25, 24), kBlue);
  EXPECT_EQ(small.Shown().pixel(24, 24), kOrange);
}

TEST(THeadImageCrop, ZoomAndFitTakeTheBasePictureAtTheCurrentAngle) {
  // The red rectangle's point (200, 160) lies at (639, 200) after a turn,
  // and at (702, 220) once that is zoomed by 1.1; stretching the unturned
  // picture into the turned size would put the gradient there.
  THeadImageCrop crop;
  crop.LoadFile(kLarge);
  crop.Rotate();
  EXPECT_TRUE(Near(crop.Shown().pixel(639, 200), kRed));
  ASSERT_TRUE(crop.Zoom(1.1));
  EXPECT_TRUE(Near(crop.Shown().pixel(702, 220), kRed));
  crop.Fit();  // to 100 high: 80 x 100, the point at (64, 20)
  ASSERT_EQ(crop.Shown().size(), QSize(80, 100));
  EXPECT_TRUE(Near(crop.Shown().pixel(64, 20), kRed));
}

TEST(THeadImageCrop, ZoomStopsAtTheSizeLimitAndStaysThere) {
  struct Case {
    const char* name;
    QSize picture;
  };
  for (const Case& k : {Case{"square: the pixel count", {6400, 6400}}, Case{"thin: the side", {100, 3}}}) {
    SCOPED_TRACE(k.name);
    QImage picture(k.picture, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    THeadImageCrop crop;
    crop.SetPicture(picture, "made.png");
    int presses = 0;
    while (crop.Zoom(1.1) && presses < 200) ++presses;
    ASSERT_LT(presses, 200);
    const QSize stopped = crop.Shown().size();
    EXPECT_LE(stopped.width(), kCropMaxSide);
    EXPECT_LE(std::int64_t{stopped.width()} * stopped.height(), kCropMaxPixels);
    // The next press would pass a limit; it and any later one change nothing.
    const auto next_w = std::int64_t(1.1 * stopped.width()), next_h = std::int64_t(1.1 * stopped.height());
    EXPECT_TRUE(next_w > kCropMaxSide || next_w * next_h > kCropMaxPixels);
    EXPECT_FALSE(crop.Zoom(1.1));
    EXPECT_EQ(crop.Shown().size(), stopped);
    EXPECT_EQ(crop.CutOut().size(), QSize(100, 100));
    // "缩小" still works from there.
    EXPECT_TRUE(crop.Zoom(0.9));
  }
  // ... and never shrinks the picture to nothing.
  THeadImageCrop tiny;
  tiny.LoadFile(Data("core/mms/testdata/palette8.bmp"));
  while (tiny.Zoom(0.9)) {
  }
  EXPECT_GE(tiny.Shown().width(), 1);
  EXPECT_GE(tiny.Shown().height(), 1);
}

TEST(THeadImageCrop, TheCutOutBecomesTheJpegPartOfAFramePicture) {
  THeadImageCrop crop;
  crop.LoadFile(kLarge);
  crop.ScrollTo(0, 0);
  crop.SetSizeIndex(3);  // 176 x 220
  const TGraphic graphic = GraphicFromCutOut(crop.CutOut());
  ASSERT_EQ(graphic.Width, 176);
  ASSERT_EQ(graphic.Height, 220);

  TFrameNames names;
  TFrameFactory factory(names);
  auto part = factory.CreatePicture(Data("core/mms/testdata/photo.jpg"));
  ASSERT_TRUE(part);
  part->SetEditedBitmap(graphic);
  EXPECT_EQ(part->GetFileName().substr(part->GetFileName().size() - 4), ".jpg");
  const auto sent = DecodeGraphic(part->Data(), TGraphicClass::Jpeg);
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->Width, 176);
  ASSERT_EQ(sent->Height, 220);
  // Within JPEG's loss: small on average, larger only at the rectangle's edge.
  double total = 0;
  int worst = 0;
  for (int y = 0; y < 220; ++y) {
    for (int x = 0; x < 176; ++x) {
      const QRgb want = crop.CutOut().pixel(x, y);
      const QRgb got = sent->Pixels[static_cast<std::size_t>(y) * 176 + x];
      const int d = std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                    std::abs(qBlue(got) - qBlue(want));
      total += d;
      worst = std::max(worst, d);
    }
  }
  EXPECT_LT(total / (176 * 220), 6.0);
  EXPECT_LT(worst, 150);
  EXPECT_TRUE(GraphicFromCutOut(QImage()).Empty());
}

}  // namespace
}  // namespace quillon
