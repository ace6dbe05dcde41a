/*
 * Checks the progress bar in three ways. It tests the geometry of BarElementRect and
 * TriangleElementPoints against tables of bars, ranges and orientations. It tests how SetMin,
 * SetMax and SetPosition clamp or refuse values and when OnChange fires. It tests the drawn result
 * by letting PaintBar paint into a QImage and reading single pixels. The geometry cases fix what
 * the painting relies on: the element fills the interior one pixel inside the frame in proportion
 * to (Position − Min) / (Max − Min), and a share that comes to no whole pixel yields no element at
 * all.
 */
#include "skin/skin_progress_bar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "testdata.h"

namespace quillon::skin {
namespace {

// Each expected value is the element rect in the bar's own left, top, exclusive right and bottom
// form, or nullopt when nothing may be drawn; horizontal elements grow from the interior's left
// edge, vertical ones from its bottom.
TEST(BarGeometry, ElementRectFollowsTheFractionOfTheInterior) {
  struct Case {
    const char* what;
    TRect bar;
    int min, max, position;
    TKZBarOrientation orientation;
    std::optional<TRect> expected;
  };
  // Worked numbers: a 150-wide bar has an interior from x = 1 to 149, 148 pixels, and 50 of 100 is
  // 74 of them, so Right = 1 + 74 = 75. With Min 50 and Max 150, position 75 is 25 of 100, or 37
  // of 148 rows, so the vertical Top is 149 − 37 = 112. One step of 1000 gives 148 · 7 / 1000 ≈
  // 1.04, one pixel, while 10 of 1000 on a 48-pixel interior gives 0.48 and no element. The last
  // row multiplies out beyond int (148 × 2147483647) yet expects the full interior.
  const Case cases[] = {
      {"half of a 150 x 22 bar: 74 of 148", {0, 0, 150, 22}, 0, 100, 50, dbHorizontal, TRect{1, 1, 75, 21}},
      {"full", {0, 0, 150, 22}, 0, 100, 100, dbHorizontal, TRect{1, 1, 149, 21}},
      {"one step of a wide range", {0, 0, 150, 22}, 0, 1000, 7, dbHorizontal, TRect{1, 1, 2, 21}},
      {"vertical rises from the bottom", {0, 0, 22, 150}, 0, 100, 50, dbVertical, TRect{1, 75, 21, 149}},
      {"vertical full stays inside the frame", {0, 0, 22, 150}, 0, 100, 100, dbVertical, TRect{1, 1, 21, 149}},
      {"a bar not at the origin", {10, 20, 160, 42}, 0, 100, 50, dbHorizontal, TRect{11, 21, 85, 41}},
      {"min above 0 counts from min", {0, 0, 150, 22}, 50, 150, 100, dbHorizontal, TRect{1, 1, 75, 21}},
      {"min above 0 full stays inside", {0, 0, 150, 22}, 50, 150, 150, dbHorizontal, TRect{1, 1, 149, 21}},
      {"min above 0, vertical", {0, 0, 22, 150}, 50, 150, 75, dbVertical, TRect{1, 112, 21, 149}},
      {"position at min draws nothing", {0, 0, 150, 22}, 50, 150, 50, dbHorizontal, std::nullopt},
      {"position 0 draws nothing", {0, 0, 150, 22}, 0, 100, 0, dbHorizontal, std::nullopt},
      {"max equal to min draws nothing", {0, 0, 150, 22}, 10, 10, 10, dbHorizontal, std::nullopt},
      {"too short a length draws nothing", {0, 0, 50, 22}, 0, 1000, 10, dbHorizontal, std::nullopt},
      {"a 3-pixel bar has a 1-pixel interior", {0, 0, 3, 22}, 0, 100, 100, dbHorizontal, TRect{1, 1, 2, 21}},
      {"a 2-pixel-wide bar has no interior", {0, 0, 2, 22}, 0, 100, 100, dbHorizontal, std::nullopt},
      {"a 1-pixel-wide bar has no interior", {0, 0, 1, 22}, 0, 100, 100, dbHorizontal, std::nullopt},
      {"a 2-pixel-high bar has no interior", {0, 0, 150, 2}, 0, 100, 100, dbHorizontal, std::nullopt},
      {"a 1-pixel vertical bar", {0, 0, 22, 1}, 0, 100, 100, dbVertical, std::nullopt},
      {"a range near the int limits", {0, 0, 150, 22}, 0, 2147483647, 2147483647, dbHorizontal,
       TRect{1, 1, 149, 21}},
  };
  // The case text goes into the failure message, so a failing row names itself.
  for (const Case& c : cases) {
    EXPECT_EQ(BarElementRect(c.bar, c.min, c.max, c.position, c.orientation), c.expected) << c.what;
  }
}

// Points 0 and 1 are the element's two corners along the triangle's straight side, and point 2
// lies on the slanted edge level with the element's far end, so the element keeps the triangle's
// slope.
TEST(BarGeometry, TriangleElementKeepsTheSlope) {
  // Interior 148 x 20 from (1, 1): half way the rising edge is half high.
  const TRect inner{1, 1, 149, 21};
  const TTrianglePoints h = TriangleElementPoints(inner, {1, 1, 75, 21}, dbHorizontal);
  EXPECT_EQ(h.P[0], QPoint(1, 20));
  EXPECT_EQ(h.P[1], QPoint(74, 20));
  // 21 − 20 · 74 / 148 = 21 − 10 = 11: after 74 of the 148 columns the edge has risen 10 of the 20
  // rows.
  EXPECT_EQ(h.P[2], QPoint(74, 21 - 20 * 74 / 148));
  const TRect tall{1, 1, 21, 149};
  const TTrianglePoints v = TriangleElementPoints(tall, {1, 75, 21, 149}, dbVertical);
  EXPECT_EQ(v.P[0], QPoint(20, 148));
  EXPECT_EQ(v.P[1], QPoint(20, 75));
  // The same 10 of 20, counted inwards from x = 21, at the element's top row 75.
  EXPECT_EQ(v.P[2], QPoint(21 - 20 * 74 / 148, 75));
  // The smallest interior divides by 1, not by 0.
  const TTrianglePoints one = TriangleElementPoints({1, 1, 2, 2}, {1, 1, 2, 2}, dbHorizontal);
  // Interior and element are one pixel each, so the length divided by is 1 and the point comes to
  // 2 − 1 · 1 / 1 = 1.
  EXPECT_EQ(one.P[2], QPoint(1, 1));
}

// A new bar is 150 × 22 with Min 0 and Max 100; the changes counter records every OnChange call.
TEST(BarSetters, RangeAndPositionRules) {
  TKZSkinProgressBar bar;
  EXPECT_EQ(bar.size(), QSize(150, 22));
  int changes = 0;
  bar.OnChange = [&] { ++changes; };

  bar.SetPosition(150);  // above Max: stored as Max
  EXPECT_EQ(bar.Position(), 100);
  EXPECT_EQ(changes, 1);
  bar.SetPosition(150);  // differs from the stored 100, so it notifies again
  EXPECT_EQ(bar.Position(), 100);
  EXPECT_EQ(changes, 2);
  bar.SetPosition(100);  // the same value: nothing
  EXPECT_EQ(changes, 2);

  bar.SetMax(-1);  // below Min: refused
  EXPECT_EQ(bar.Max(), 100);
  bar.SetMin(-5);  // raised to 0, and Position moves to Min
  EXPECT_EQ(bar.Min(), 0);
  EXPECT_EQ(bar.Position(), 0);
  // The refused SetMax(-1) added nothing; the third call comes from Position moving from 100 down
  // to the new Min 0.
  EXPECT_EQ(changes, 3);

  bar.SetMin(101);  // above Max: refused, Position left alone
  EXPECT_EQ(bar.Min(), 0);
  bar.SetMin(40);
  EXPECT_EQ(bar.Min(), 40);
  EXPECT_EQ(bar.Position(), 40);
  bar.SetPosition(-3);  // below Min: stored as Min, and notified
  EXPECT_EQ(bar.Position(), 40);
  // SetMin(40) moved Position from 0 to 40 for the fourth call; clamping -3 up to 40 made the
  // fifth.
  EXPECT_EQ(changes, 5);
  bar.SetMax(39);
  // 39 is below Min 40, so Max stays 100.
  EXPECT_EQ(bar.Max(), 100);
  bar.SetMax(40);  // an empty range is allowed and draws no element
  EXPECT_EQ(bar.Max(), 40);
}

// ---- Pixels

constexpr TColor kBack = RGBColor(255, 255, 255);
constexpr TColor kBorder = 13871990;
constexpr TColor kElement = 10053171;

// The image starts black so that any pixel PaintBar leaves untouched, such as a corner outside a
// rounded or triangular outline, reads as black and not as a bar colour.
QImage Render(TKZSkinProgressBar& bar) {
  QImage image(bar.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  bar.PaintBar(painter);
  return image;
}

QColor Pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }
QColor Q(TColor c) { return ColorToQColor(c); }

class BarPixels : public ::testing::Test {
 protected:
  // Every pixel test starts with a white background and the element picture loaded; a fatal
  // failure in SetUp skips the test body.
  void SetUp() override {
    bar_.SetColor(kBack);
    picture_.LoadFromFile(QString::fromStdString(testing::TestData("element.png").string()));
    ASSERT_FALSE(picture_.Empty());
  }
  TKZSkinProgressBar bar_;
  TKZGDIPPicture picture_;
};

// With the default frame and element colours, a half-full 150 × 22 bar has its element in columns
// 1 to 74, background from 75 to 148, and the frame on the outer ring.
TEST_F(BarPixels, RectangleFramesAndFillsToThePosition) {
  bar_.SetPosition(50);
  QImage image = Render(bar_);
  EXPECT_EQ(Pixel(image, 0, 0), Q(kBorder));
  EXPECT_EQ(Pixel(image, 149, 21), Q(kBorder));
  EXPECT_EQ(Pixel(image, 1, 11), Q(kElement));
  EXPECT_EQ(Pixel(image, 74, 11), Q(kElement));
  EXPECT_EQ(Pixel(image, 75, 11), Q(kBack));
  EXPECT_EQ(Pixel(image, 148, 11), Q(kBack));

  bar_.SetPosition(0);  // only the background
  image = Render(bar_);
  EXPECT_EQ(Pixel(image, 1, 11), Q(kBack));

  bar_.SetPosition(50);
  bar_.SetElementPicture(picture_);
  image = Render(bar_);
  // With a picture set, the picture covers the element rect from (1, 1) to (74, 20) in place of
  // the plain element colour, while the area past it and the frame are drawn as before.
  EXPECT_EQ(Pixel(image, 1, 1), QColor(0x20, 0xC0, 0x40));
  EXPECT_EQ(Pixel(image, 74, 20), QColor(0x20, 0xC0, 0x40));
  EXPECT_EQ(Pixel(image, 75, 11), Q(kBack));
  EXPECT_EQ(Pixel(image, 0, 11), Q(kBorder));
}

TEST_F(BarPixels, VerticalRectangleFillsFromTheBottom) {
  bar_.resize(22, 150);
  bar_.SetOrientation(dbVertical);
  bar_.SetMin(20);
  bar_.SetPosition(60);  // 40 of 80: 74 of the 148 interior rows
  const QImage image = Render(bar_);
  // Rows 75 to 148 hold the element, row 74 is the first background row above it, and rows 0 and
  // 149 are frame.
  EXPECT_EQ(Pixel(image, 11, 148), Q(kElement));
  EXPECT_EQ(Pixel(image, 11, 75), Q(kElement));
  EXPECT_EQ(Pixel(image, 11, 74), Q(kBack));
  EXPECT_EQ(Pixel(image, 11, 0), Q(kBorder));
  EXPECT_EQ(Pixel(image, 11, 149), Q(kBorder));
}

// The picture from SetUp is set, yet both shapes paint the plain element colour.
TEST_F(BarPixels, RoundRectAndTriangleIgnoreThePicture) {
  bar_.SetElementPicture(picture_);
  bar_.SetPosition(100);

  bar_.SetBarShape(dstRoundRect);
  QImage image = Render(bar_);
  EXPECT_EQ(Pixel(image, 75, 11), Q(kElement));
  // The corner lies outside the rounded outline.
  EXPECT_EQ(Pixel(image, 0, 0), QColor(Qt::black));
  EXPECT_EQ(Pixel(image, 75, 0), Q(kBorder));

  bar_.SetBarShape(dstTriangle);
  image = Render(bar_);
  EXPECT_EQ(Pixel(image, 140, 18), Q(kElement));
  EXPECT_EQ(Pixel(image, 10, 3), QColor(Qt::black));  // above the rising edge
  EXPECT_EQ(Pixel(image, 149, 0), Q(kBorder));         // the tip
  bar_.SetPosition(50);
  image = Render(bar_);
  EXPECT_EQ(Pixel(image, 60, 18), Q(kElement));
  // At half, column 60 lies inside the element's 74 columns and column 100 beyond them, both low
  // enough to be inside the triangle.
  EXPECT_EQ(Pixel(image, 100, 18), Q(kBack));  // beyond the element, inside the triangle
}

// Every shape, orientation and size here is too small for an interior, so no pixel may carry the
// element colour even at full position; the same bar_ is reused, so each pass sets all four
// properties before rendering.
TEST_F(BarPixels, BarsTooSmallForAnInteriorDrawOnlyTheFrame) {
  for (TKZShapeType shape : {dstRectangle, dstRoundRect, dstTriangle}) {
    for (TKZBarOrientation orientation : {dbHorizontal, dbVertical}) {
      for (const QSize size : {QSize(1, 1), QSize(2, 2), QSize(2, 22), QSize(150, 1)}) {
        bar_.SetBarShape(shape);
        bar_.SetOrientation(orientation);
        bar_.resize(size);
        bar_.SetPosition(100);
        const QImage image = Render(bar_);
        for (int y = 0; y < image.height(); ++y) {
          for (int x = 0; x < image.width(); ++x) EXPECT_NE(Pixel(image, x, y), Q(kElement));
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillon::skin
