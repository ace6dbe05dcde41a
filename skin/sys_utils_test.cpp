/*
 * Checks the skin system helpers against known answers: rectangle arithmetic, monitor lookup,
 * drawing into images, window regions cut by a key colour, key state and painting a parent's
 * background. Drawing tests paint into a small white QImage and read it back through Pixels, which
 * turns each pixel into a legend character so a whole picture compares as rows of text. Monitor
 * tests install a FakeScreens list through TScopedScreenList, so their answers depend only on
 * kLeft and kRight; TheQtListPutsThePrimaryScreenFirst alone reads the real Qt screens. Widget
 * tests build parents and children on the stack and need a running QApplication.
 */
#include "skin/sys_utils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

namespace quillon::skin {
namespace {

// Width is right minus left and height bottom minus top, so either may go negative; a rectangle
// counts as empty when either size is zero or less, as {3, 3, 3, 9} with width 0 and {5, 5, 9, 2}
// with height -3 show.
TEST(Rects, SizesAndEmptiness) {
  struct Case {
    TRect r;
    int width, height;
    bool empty;
  };
  const Case cases[] = {
      {{0, 0, 10, 5}, 10, 5, false},
      {{3, 3, 4, 4}, 1, 1, false},
      {{3, 3, 3, 9}, 0, 6, true},
      {{5, 5, 9, 2}, 4, -3, true},
      {{}, 0, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RectWidth(c.r), c.width);
    EXPECT_EQ(RectHeight(c.r), c.height);
    EXPECT_EQ(RectIsEmpty(c.r), c.empty);
  }
  TRect r{1, 2, 3, 4};
  EXPECT_TRUE(RectsEqual(r, TRect{1, 2, 3, 4}));
  EXPECT_FALSE(RectsEqual(r, TRect{1, 2, 3, 5}));
  ClearRect(r);
  EXPECT_EQ(r, TRect{});
  EXPECT_EQ(MinInt(-3, 2), -3);
  EXPECT_EQ(MinInt(7, 7), 7);
}

// The cases fit left = (left + right - w) / 2 and top = (top + bottom - h) / 2 in C++ integer
// division: (0 + 101 - 10) / 2 is 45, so the box's odd spare pixel goes to the right and bottom. A
// size larger than the box is not clipped but gets a negative offset, (0 + 4 - 10) / 2 = -3 in the
// last row.
TEST(Rects, CenterRectTruncatesHalvesTowardZero) {
  struct Case {
    TRect box;
    int w, h;
    TRect expected;
  };
  const Case cases[] = {
      {{0, 0, 101, 101}, 10, 10, {45, 45, 55, 55}},
      {{0, 0, 100, 50}, 20, 10, {40, 20, 60, 30}},
      {{-10, -10, 0, 0}, 3, 3, {-6, -6, -3, -3}},  // -13 / 2 is -6, not -7
      {{0, 0, 4, 4}, 10, 2, {-3, 1, 7, 3}},        // larger than the box
  };
  for (const Case& c : cases) EXPECT_EQ(CenterRect(c.box, c.w, c.h), c.expected);
}

// ---- Monitors

class FakeScreens : public TScreenList {
 public:
  explicit FakeScreens(std::vector<TMonitor> monitors) : monitors_(std::move(monitors)) {}
  std::vector<TMonitor> Monitors() const override { return monitors_; }

 private:
  std::vector<TMonitor> monitors_;
};

// Full rectangle first, work area second, as MonitorRect and MonitorWorkArea confirm below; the
// left work area loses 40 rows at the bottom and the right one 30 at the top, so a test can tell
// which rectangle came back.
const TMonitor kLeft{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
const TMonitor kRight{{1920, 0, 3200, 1024}, {1920, 30, 3200, 1024}};

TEST(Monitors, EdgesOfTheRightAndBottomBelongToTheNextMonitor) {
  TScopedScreenList screens(std::make_shared<FakeScreens>(std::vector{kLeft, kRight}));
  struct Case {
    QPoint p;
    std::optional<TMonitor> expected;
  };
  // Right and bottom edges are exclusive: (1920, 0) already belongs to the right monitor, while
  // (3200, 5) and (100, 1080) lie one past the last column or row and match nothing.
  const Case cases[] = {
      {{0, 0}, kLeft},     {{1919, 1079}, kLeft}, {{1920, 0}, kRight},
      {{3199, 5}, kRight}, {{3200, 5}, {}},       {{100, 1080}, {}},
      {{-1, 0}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MonitorFromPointEx(c.p), c.expected) << c.p.x() << "," << c.p.y();
  // The inclusive test counts the same edge point inside.
  EXPECT_TRUE(PointInRectInclusive(kLeft.Full, {1920, 1080}));
  EXPECT_FALSE(PointInRectInclusive(kLeft.Full, {1921, 1080}));
  EXPECT_FALSE(PointInRectInclusive(kLeft.Full, {-1, 0}));
  EXPECT_EQ(MonitorRect(kRight), kRight.Full);
  EXPECT_EQ(MonitorWorkArea(kRight), kRight.WorkArea);
}

// The window's place at (200, 200) does not change the answers; WindowWorkAreaWidth is the work
// area's 1380 - 100 = 1280, and the full rectangle moved to the origin keeps its 1280 by 800 size.
TEST(Monitors, OneScreenAnswersWithTheScreenItself) {
  // The primary monitor need not start at (0, 0); without the flag the
  // answer still does.
  const TMonitor only{{100, 50, 1380, 850}, {100, 80, 1380, 850}};
  TScopedScreenList screens(std::make_shared<FakeScreens>(std::vector{only}));
  QWidget window;
  window.setGeometry(200, 200, 300, 200);
  EXPECT_FALSE(MultiMonitorAvailable());
  EXPECT_EQ(ScreenWorkArea(true), only.WorkArea);
  EXPECT_EQ(ScreenWorkArea(false), (TRect{0, 0, 1280, 800}));
  EXPECT_EQ(WindowMonitorRect(window, true), only.WorkArea);
  EXPECT_EQ(WindowMonitorRect(window, false), (TRect{0, 0, 1280, 800}));
  EXPECT_EQ(WindowWorkArea(window), only.WorkArea);
  EXPECT_EQ(WindowWorkAreaWidth(window), 1280);
}

// With two monitors the cases show each window call picking the monitor the window overlaps most,
// or the nearest one when it overlaps none, and the flag giving the full rectangle in place rather
// than moved to the origin.
TEST(Monitors, TwoScreensAnswerForTheMonitorNearestTheWindow) {
  TScopedScreenList screens(std::make_shared<FakeScreens>(std::vector{kLeft, kRight}));
  EXPECT_TRUE(MultiMonitorAvailable());
  struct Case {
    QRect window;
    TMonitor expected;
  };
  // {1800, 100, 300, 200} spans x 1800 to 2100: 120 columns on the left monitor and 180 on the
  // right, so the right wins; 100 further left the split becomes 220 against 80.
  const Case cases[] = {
      {{2000, 100, 300, 200}, kRight},   // wholly on the right
      {{1800, 100, 300, 200}, kRight},   // mostly on the right
      {{1700, 100, 300, 200}, kLeft},    // mostly on the left
      {{4000, 300, 100, 100}, kRight},   // off every screen, nearer the right
      {{-500, 2000, 100, 100}, kLeft},   // off every screen, nearer the left
  };
  for (const Case& c : cases) {
    QWidget window;
    window.setGeometry(c.window);
    EXPECT_EQ(WindowMonitorRect(window, true), c.expected.WorkArea) << c.window.x();
    EXPECT_EQ(WindowMonitorRect(window, false), c.expected.Full) << c.window.x();
    EXPECT_EQ(WindowWorkArea(window), c.expected.WorkArea) << c.window.x();
  }
  // The desktop's own work area stays the primary one.
  EXPECT_EQ(ScreenWorkArea(true), kLeft.WorkArea);
}

// Uses the real Qt screens, so it needs a QApplication with at least one screen; the first monitor
// listed must be the primary one.
TEST(Monitors, TheQtListPutsThePrimaryScreenFirst) {
  const std::vector<TMonitor> monitors = CurrentScreenList().Monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(monitors.front().Full, FromQRect(QGuiApplication::primaryScreen()->geometry()));
  EXPECT_EQ(ScreenWorkArea(true), FromQRect(QGuiApplication::primaryScreen()->availableGeometry()));
}

// ---- Pixels

// The picture as rows of characters: each pixel becomes the character that
// `legend` gives its colour, '?' for any other colour.
std::vector<std::string> Pixels(const QImage& image, const std::vector<std::pair<char, QColor>>& legend) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) {
      char c = '?';
      // Every legend entry is tried without stopping, so if two entries share a colour the later
      // character wins.
      for (const auto& [ch, color] : legend) {
        if (image.pixelColor(x, y) == color) c = ch;
      }
      row.push_back(c);
    }
    rows.push_back(row);
  }
  return rows;
}

QImage White(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

const std::vector<std::pair<char, QColor>> kLegend{
    {'.', Qt::white}, {'A', QColor(255, 0, 0)}, {'B', QColor(0, 0, 255)}};

// The frame {1, 1, 7, 6} puts its right and bottom lines on column 6 and row 5. Left and top take
// c1, right and bottom c2, and c2 covers the corners they share, so (6, 1) and (1, 5) end blue.
// The returned rectangle moves in by one on each side named in `sides` even when that side's
// colour is clNone and nothing is drawn: left and top alone give {2, 2, 7, 6}.
TEST(DrawFrameSides, DrawsEachSideAndShrinksByTheSidesAsked) {
  struct Case {
    const char* name;
    TColor c1;
    int sides;
    TColor c2;
    TRect result;
    std::vector<std::string> pixels;
  };
  const TColor red = RGBColor(255, 0, 0);
  const TColor blue = RGBColor(0, 0, 255);
  const Case cases[] = {
      {"all four", red, 15, blue, {2, 2, 6, 5},
       {"........",
        ".AAAAAB.",
        ".A....B.",
        ".A....B.",
        ".A....B.",
        ".BBBBBB.",
        "........"}},
      {"left and top, no first colour", clNone, kSideLeft | kSideTop, blue, {2, 2, 7, 6},
       {"........",
        "........",
        "........",
        "........",
        "........",
        "........",
        "........"}},
      {"right and bottom, no second colour", red, kSideRight | kSideBottom, clNone, {1, 1, 6, 5},
       {"........",
        "........",
        "........",
        "........",
        "........",
        "........",
        "........"}},
      {"top only", red, kSideTop, blue, {1, 2, 7, 6},
       {"........",
        ".AAAAAA.",
        "........",
        "........",
        "........",
        "........",
        "........"}},
      {"bottom and left", red, kSideBottom | kSideLeft, blue, {2, 1, 7, 5},
       {"........",
        ".A......",
        ".A......",
        ".A......",
        ".A......",
        ".BBBBBB.",
        "........"}},
  };
  for (const Case& c : cases) {
    QImage image = White(8, 7);
    QPainter painter(&image);
    const TRect result = DrawFrameSides(painter, {1, 1, 7, 6}, c.c1, c.sides, c.c2);
    painter.end();
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(Pixels(image, kLegend), c.pixels) << c.name;
  }
}

TEST(FrameWindow, FramesTheWholeWidget) {
  QWidget window;
  window.resize(6, 4);
  QImage image = White(6, 4);
  QPainter painter(&image);
  FrameWindow(window, painter, RGBColor(255, 0, 0));
  FrameWindow(window, painter, clNone);
  painter.end();
  EXPECT_EQ(Pixels(image, kLegend), (std::vector<std::string>{"AAAAAA", "A....A", "A....A", "AAAAAA"}));
}

// For kArrowLeft line i (0 to 3) sits at x = cx - 2 + i and runs from cy - i to cy + i, so the tip
// (2, 4) is one pixel and column 5 covers rows 1 to 7; the other directions turn this pattern, and
// 0 and 5, outside the four constants, draw nothing.
TEST(DrawArrow, FourLinesAroundTheCentre) {
  struct Case {
    int direction;
    std::vector<std::string> pixels;
  };
  // In (0, 0, 9, 8) the centre is (4, 4).
  const Case cases[] = {
      {kArrowLeft,
       {".........",
        ".....A...",
        "....AA...",
        "...AAA...",
        "..AAAA...",
        "...AAA...",
        "....AA...",
        ".....A..."}},
      {kArrowRight,
       {".........",
        "...A.....",
        "...AA....",
        "...AAA...",
        "...AAAA..",
        "...AAA...",
        "...AA....",
        "...A....."}},
      {kArrowUp,
       {".........",
        ".........",
        "....A....",
        "...AAA...",
        "..AAAAA..",
        ".AAAAAAA.",
        ".........",
        "........."}},
      {kArrowDown,
       {".........",
        ".........",
        ".........",
        ".AAAAAAA.",
        "..AAAAA..",
        "...AAA...",
        "....A....",
        "........."}},
      {0, std::vector<std::string>(8, ".........")},
      {5, std::vector<std::string>(8, ".........")},
  };
  for (const Case& c : cases) {
    QImage image = White(9, 8);
    QPainter painter(&image);
    DrawArrow(painter, {0, 0, 9, 8}, RGBColor(255, 0, 0), c.direction);
    painter.end();
    EXPECT_EQ(Pixels(image, kLegend), c.pixels) << "direction " << c.direction;
  }
}

TEST(DrawArrow, CentreFollowsTheRectangle) {
  // Width 4 from 10: the centre is 12; height 3 from 20: 21.
  QImage image = White(20, 30);
  QPainter painter(&image);
  // The canvas is larger than the rectangle because the arrow reaches row cy - 3 = 18, above the
  // rectangle's top at 20.
  DrawArrow(painter, {10, 20, 14, 23}, RGBColor(255, 0, 0), kArrowLeft);
  painter.end();
  EXPECT_EQ(image.pixelColor(10, 21), QColor(255, 0, 0));  // the tip at cx - 2
  EXPECT_EQ(image.pixelColor(13, 18), QColor(255, 0, 0));  // the last line, cy - 3
  EXPECT_EQ(image.pixelColor(9, 21), QColor(Qt::white));
}

// ---- Regions

// '#' is a pixel of the window, '.' the key colour (magenta), 'o' another
// colour (to tell the key from "not white").
QImage Bitmap(const std::vector<std::string>& rows) {
  // The width comes from the first row, so there must be at least one row and every row must be at
  // least that long.
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const char c = rows[y][x];
      image.setPixelColor(x, y, c == '.' ? QColor(255, 0, 255) : c == 'o' ? QColor(0, 255, 0) : QColor(20, 20, 20));
    }
  }
  return image;
}

std::vector<std::string> RegionPixels(const QRegion& region, int w, int h) {
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) row.push_back(region.contains(QPoint(x, y)) ? '#' : '.');
    rows.push_back(row);
  }
  return rows;
}

TEST(CreateRegionFromBitmap, KeepsEveryPixelThatIsNotTheKey) {
  struct Case {
    const char* name;
    std::vector<std::string> bitmap;
  };
  const Case cases[] = {
      {"key in the middle column", {"#.#", "#.#", "#.#"}},
      {"runs broken in a column", {"#o#", ".#.", "#.#", "o#."}},
      {"key on the last row only", {"##", "##", ".."}},
      {"last row kept", {"..", "..", "#o"}},
      {"all key", {"...", "..."}},
      {"no key", {"#o", "o#"}},
  };
  for (const Case& c : cases) {
    const QImage bitmap = Bitmap(c.bitmap);
    std::vector<std::string> expected = c.bitmap;
    for (auto& row : expected) {
      for (char& ch : row) ch = ch == '.' ? '.' : '#';
    }
    EXPECT_EQ(RegionPixels(CreateRegionFromBitmap(bitmap, clFuchsia), bitmap.width(), bitmap.height()), expected)
        << c.name;
  }
}

TEST(CreateRegionFromBitmap, TwoColumnsMovedByTheOffset) {
  // The kept columns at x 0 and 2 move to x 5 and 7, each three rows high from y 7.
  const QRegion region = CreateRegionFromBitmap(Bitmap({"#.#", "#.#", "#.#"}), clFuchsia, 5, 7);
  EXPECT_EQ(region, QRegion(5, 7, 1, 3).united(QRegion(7, 7, 1, 3)));
}

TEST(CreateRegionFromBitmap, NoKeyColourKeepsEverything) {
  EXPECT_EQ(CreateRegionFromBitmap(Bitmap({"..", ".."}), clNone), QRegion(0, 0, 2, 2));
  EXPECT_TRUE(CreateRegionFromBitmap(QImage(), clFuchsia).isEmpty());
}

// Only red, green and blue are compared: a nearly transparent magenta is still the key, while
// opaque (255, 0, 254), one off in blue, stays in the region.
TEST(CreateRegionFromBitmap, IgnoresAlphaWhenMatchingTheKey) {
  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(255, 0, 255, 10));
  image.setPixel(1, 0, qRgba(255, 0, 254, 255));
  EXPECT_EQ(CreateRegionFromBitmap(image, clFuchsia), QRegion(1, 0, 1, 1));
}

// ---- Keys and windows

TEST(KeyIsDown, ButtonsAndModifiersByVirtualKey) {
  struct Case {
    int key;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    bool down;
  };
  // Mouse keys match their button, VK_XBUTTON1 the back button, and shift, control, alt and
  // Windows keys match their shared modifier whether the code names the left, right or neither
  // side; 'A', with no button or modifier of its own, is not down even with both set.
  const Case cases[] = {
      {VK_LBUTTON, Qt::LeftButton, Qt::NoModifier, true},
      {VK_LBUTTON, Qt::RightButton, Qt::NoModifier, false},
      {VK_RBUTTON, Qt::RightButton | Qt::LeftButton, Qt::NoModifier, true},
      {VK_MBUTTON, Qt::MiddleButton, Qt::NoModifier, true},
      {VK_XBUTTON1, Qt::BackButton, Qt::NoModifier, true},
      {VK_XBUTTON2, Qt::BackButton, Qt::NoModifier, false},
      {VK_SHIFT, Qt::NoButton, Qt::ShiftModifier, true},
      {VK_RSHIFT, Qt::NoButton, Qt::ShiftModifier, true},
      {VK_CONTROL, Qt::NoButton, Qt::ShiftModifier, false},
      {VK_LCONTROL, Qt::NoButton, Qt::ControlModifier, true},
      {VK_MENU, Qt::NoButton, Qt::AltModifier, true},
      {VK_RMENU, Qt::NoButton, Qt::ControlModifier, false},
      {VK_LWIN, Qt::NoButton, Qt::MetaModifier, true},
      {'A', Qt::LeftButton, Qt::ShiftModifier, false},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyIsDownIn(c.key, c.buttons, c.modifiers), c.down) << std::hex << c.key;
}

// KeyIsDown follows the button state that QTest's press and release leave behind, so the widget
// must be shown and exposed before the press is sent.
TEST(KeyIsDown, FollowsTheMouse) {
  QWidget widget;
  widget.resize(50, 50);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_TRUE(KeyIsDown(VK_LBUTTON));
  EXPECT_FALSE(KeyIsDown(VK_RBUTTON));
  QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_FALSE(KeyIsDown(VK_LBUTTON));
}

// The opacity lands on the top-level window even when a child is passed, scaled from 0..255 to
// 0..1, so 128 gives about 0.502.
TEST(SetLayeredAlpha, SetsTheWindowsOpacity) {
  QWidget window;
  auto* child = new QWidget(&window);
  SetLayeredAlpha(*child, 128);
  EXPECT_NEAR(window.windowOpacity(), 128 / 255.0, 0.01);
  SetLayeredAlpha(window, 255);
  EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
}

// A parent that paints its left 20 columns red and the rest green.
class TwoColourParent : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(0, 0, 20, height(), QColor(255, 0, 0));
    painter.fillRect(20, 0, width() - 20, height(), QColor(0, 255, 0));
  }
};

class BlueControl : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 255)); }
};

// The control spans x 10 to 30 in the parent, so its columns 0 to 9 lie over the red part (x < 20)
// and the rest over the green; painting starts at the image origin, in the control's own
// coordinates.
TEST(DrawParentBackground, GivesWhatTheParentPaintsUnderTheControl) {
  TwoColourParent parent;
  parent.resize(40, 30);
  BlueControl control(&parent);
  control.setGeometry(10, 5, 20, 10);
  BlueControl sibling(&parent);
  sibling.setGeometry(12, 6, 4, 4);
  QImage image = White(20, 10);
  QPainter painter(&image);
  DrawParentBackground(control, painter, true);
  painter.end();
  const std::vector<std::pair<char, QColor>> legend{{'r', QColor(255, 0, 0)}, {'g', QColor(0, 255, 0)}};
  // Neither the control itself nor its sibling shows; the parent's border
  // between red and green lies at the control's tenth column.
  EXPECT_EQ(Pixels(image, legend), std::vector<std::string>(10, "rrrrrrrrrrgggggggggg"));
}

// From (30, 25) only 10 columns and 5 rows of the control lie inside the 40 by 30 parent, all over
// green, so (9, 4) is green while (10, 0) and (0, 5) stay white; the parentless control leaves the
// image as it was.
TEST(DrawParentBackground, StopsAtTheParentsEdgeAndNeedsAParent) {
  TwoColourParent parent;
  parent.resize(40, 30);
  BlueControl control(&parent);
  control.setGeometry(30, 25, 20, 10);  // half outside the parent
  QImage image = White(20, 10);
  QPainter painter(&image);
  DrawParentBackground(control, painter, false);
  BlueControl orphan;
  DrawParentBackground(orphan, painter, false);
  painter.end();
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(9, 4), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(10, 0), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(0, 5), QColor(Qt::white));
}

TEST(PaintParentControls, PaintsTheVisibleChildrenInPlace) {
  QWidget window;
  window.resize(10, 4);
  BlueControl shown(&window);
  shown.setGeometry(2, 1, 3, 2);
  BlueControl hidden(&window);
  hidden.setGeometry(7, 1, 2, 2);
  hidden.hide();
  // Showing the window makes `shown` count as visible, since Qt treats a child of a hidden window
  // as not visible.
  window.show();
  QImage image = White(10, 4);
  QPainter painter(&image);
  PaintParentControls(window, painter);
  painter.end();
  EXPECT_EQ(Pixels(image, kLegend), (std::vector<std::string>{"..........", "..BBB.....", "..BBB.....", ".........."}));
}

// Before the call the auto-filled blue control covers (15, 10); afterwards a grab of the parent
// shows its red at x 15 and green at x 25 through the control.
TEST(MakeSeeThrough, TheParentShowsThroughTheControl) {
  TwoColourParent parent;
  parent.resize(40, 30);
  auto* control = new QWidget(&parent);
  control->setGeometry(10, 5, 20, 10);
  control->setAutoFillBackground(true);
  QPalette palette = control->palette();
  palette.setColor(QPalette::Window, QColor(0, 0, 255));
  control->setPalette(palette);
  EXPECT_EQ(parent.grab().toImage().pixelColor(15, 10), QColor(0, 0, 255));
  MakeSeeThrough(*control);
  const QImage shot = parent.grab().toImage();
  EXPECT_EQ(shot.pixelColor(15, 10), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(25, 10), QColor(0, 255, 0));
}

}  // namespace
}  // namespace quillon::skin
