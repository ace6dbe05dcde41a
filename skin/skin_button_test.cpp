/*
 * Tests the skinned push button at three levels: its pure helpers (layout, text flags, picture
 * slicing, picture-slot choice, state choice and drop-down menu placement), a live widget taking
 * mouse, group, drop-down and mnemonic input, and skin-refresh messages that load pictures. The
 * helpers run against a fixed-size text measurer and a fake screen list, so every expected
 * rectangle and point can be worked out by hand. The widget tests share a fixture that shows one
 * button in a window and counts its clicks. Events either go straight to the button or through the
 * window system with QTest.
 */
#include "skin/skin_button.h"
#include "skin/skin_win_button.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <vector>

#include "skin/skin_data.h"
#include "skin/skin_form_source.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

using S = TKZButtonState;
using P = TKZButtonPictures;

// 6 pixels a character, 12 high, whatever the font; remembers what it was asked.
class FixedMeasure : public TTextMeasure {
 public:
  // Ignores font, bounds and flags when sizing: each character is 6 wide and every caption 12
  // high, so "OK" is 12 x 12. It keeps the last bounds and flags so a test can check what the
  // layout asked to measure.
  QSize Measure(const QString& text, const QRect& bounds, int flags) const override {
    last_bounds = bounds;
    last_flags = flags;
    return {6 * static_cast<int>(text.size()), 12};
  }
  // These are mutable because Measure is const but still has to record each call.
  mutable QRect last_bounds;
  mutable int last_flags = 0;
};

// Builds an opaque one-colour picture for slots that only need to be non-empty.
QImage Solid(int w, int h, QColor color = Qt::blue) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

TEST(SkinButtonLayout, GlyphAndCaptionForEveryLayoutAndAlignment) {
  using L = TButtonLayout;
  using A = TAlignment;
  // Rectangles are left, top, right, bottom. The caption keeps a 4-pixel gap from the glyph.
  // Worked for "left centre": 16 + 4 + 12 = 32 inside the 66-wide area, (66 - 32) / 2 = 17, so the
  // glyph starts at 2 + 17 = 19 and the caption at 35 + 4 = 39. Vertically, 16 in 20 puts the
  // glyph top at 4, and 12 puts the caption at 6.
  struct Case {
    const char* name;
    QSize client;
    QSize glyph;
    QString caption;
    L layout;
    A alignment;
    TKZButtonStyle style;
    bool rtl;
    TRect glyph_rect;
    TRect text_rect;  // {} for no caption
  };
  // Short names for the two styles, to keep the table rows on one line each.
  const auto B = TKZButtonStyle::dbsButton;
  const auto D = TKZButtonStyle::dbsDropDown;
  // A 70 x 24 button lays out in (2, 2, 68, 22); "OK" measures 12 x 12.
  const Case cases[] = {
      {"left centre", {70, 24}, {16, 16}, "OK", L::blGlyphLeft, A::taCenter, B, false, {19, 4, 35, 20}, {39, 6, 51, 18}},
      {"left left", {70, 24}, {16, 16}, "OK", L::blGlyphLeft, A::taLeftJustify, B, false, {4, 4, 20, 20}, {24, 6, 36, 18}},
      {"left right", {70, 24}, {16, 16}, "OK", L::blGlyphLeft, A::taRightJustify, B, false, {34, 4, 50, 20}, {54, 6, 66, 18}},
      {"right centre", {70, 24}, {16, 16}, "OK", L::blGlyphRight, A::taCenter, B, false, {35, 4, 51, 20}, {19, 6, 31, 18}},
      {"top centre", {70, 60}, {16, 16}, "OK", L::blGlyphTop, A::taCenter, B, false, {27, 14, 43, 30}, {29, 34, 41, 46}},
      {"top left", {70, 60}, {16, 16}, "OK", L::blGlyphTop, A::taLeftJustify, B, false, {4, 14, 20, 30}, {6, 34, 18, 46}},
      {"bottom centre", {70, 60}, {16, 16}, "OK", L::blGlyphBottom, A::taCenter, B, false, {27, 30, 43, 46}, {29, 14, 41, 26}},
      {"caption only", {70, 24}, {}, "OK", L::blGlyphLeft, A::taCenter, B, false, {27, 12, 27, 12}, {31, 6, 43, 18}},
      {"caption only left", {70, 24}, {}, "OK", L::blGlyphLeft, A::taLeftJustify, B, false, {0, 12, 0, 12}, {4, 6, 16, 18}},
      {"glyph only", {70, 24}, {16, 16}, "", L::blGlyphLeft, A::taCenter, B, false, {27, 4, 43, 20}, {}},
      {"glyph only left", {70, 24}, {16, 16}, "", L::blGlyphLeft, A::taLeftJustify, B, false, {4, 4, 20, 20}, {}},
      {"neither", {70, 24}, {}, "", L::blGlyphLeft, A::taCenter, B, false, {35, 12, 35, 12}, {}},
      // The arrow zone leaves the same area on an 84-pixel drop-down button.
      {"drop-down", {84, 24}, {16, 16}, "OK", L::blGlyphLeft, A::taCenter, D, false, {19, 4, 35, 20}, {39, 6, 51, 18}},
      {"drop-down rtl", {84, 24}, {16, 16}, "OK", L::blGlyphLeft, A::taCenter, D, true, {33, 4, 49, 20}, {53, 6, 65, 18}},
  };
  // A few rows to note. "top left" centres the caption under the glyph, since 4..20 and 6..18
  // share centre 12. "caption only" still counts the gap, so 27 + 4 = 31. "neither" leaves an
  // empty glyph at the client's centre (35, 12). A drop-down is 84 wide, 14 more than 70. With
  // right-to-left, every rectangle moves right by 14 (19 becomes 33), so the arrow zone sits at
  // the left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedMeasure measure;
    TSkinButtonLayoutInput input;
    input.Client = c.client;
    input.Glyph = c.glyph;
    input.Caption = c.caption;
    input.Layout = c.layout;
    input.Alignment = c.alignment;
    input.Style = c.style;
    input.RightToLeft = c.rtl;
    // Each case gets a fresh measurer, so no bounds or flags carry over from the case before.
    const TButtonLayoutResult result = SkinButtonLayout(input, measure);
    EXPECT_EQ(result.Glyph, c.glyph_rect);
    // An expected {} means "no caption": only emptiness is checked, not where the empty rectangle
    // lies.
    if (RectIsEmpty(c.text_rect)) {
      EXPECT_TRUE(RectIsEmpty(result.Text));
    } else {
      EXPECT_EQ(result.Text, c.text_rect);
    }
  }
}

TEST(SkinButtonLayout, CaptionIsMeasuredBesideTheGlyphWithTheButtonsFlags) {
  FixedMeasure measure;
  TSkinButtonLayoutInput input;
  input.Client = {70, 24};
  input.Glyph = {16, 16};
  input.Caption = "&Save";
  // The fourth argument is false throughout this file.
  input.TextFlags = SkinButtonTextFlags(true, TAlignment::taRightJustify, true, false);
  SkinButtonLayout(input, measure);
  // QRect corners are inclusive. x 18..67 is everything right of the 16-wide glyph (2 + 16 = 18)
  // up to the area's right edge at 68, and y 2..21 is the full height of 20. The 4-pixel gap is
  // not taken off before measuring.
  EXPECT_EQ(measure.last_bounds, QRect(QPoint(18, 2), QPoint(67, 21)));
  EXPECT_EQ(measure.last_flags, input.TextFlags);
  input.ShowCaption = false;
  // -1 is a marker value: if Measure were called at all, it would overwrite it.
  measure.last_flags = -1;
  SkinButtonLayout(input, measure);
  EXPECT_EQ(measure.last_flags, -1) << "a hidden caption is not measured";

  struct Flags {
    bool wrap;
    TAlignment alignment;
    bool accel;
    int expected;
  };
  // Every result keeps tab expansion and vertical centring. The alignment maps to the matching Qt
  // horizontal flag, the accelerator adds mnemonic display, and wrap adds word wrap.
  const int base = Qt::TextExpandTabs | Qt::AlignVCenter;
  for (const Flags& f : std::vector<Flags>{
           {false, TAlignment::taCenter, true, base | Qt::AlignHCenter | Qt::TextShowMnemonic},
           {true, TAlignment::taLeftJustify, false, base | Qt::AlignLeft | Qt::TextWordWrap},
           {false, TAlignment::taRightJustify, false, base | Qt::AlignRight},
       }) {
    EXPECT_EQ(SkinButtonTextFlags(f.wrap, f.alignment, f.accel, false), f.expected);
  }
}

TEST(ButtonPictureSlices, ThreeSlicesOrOneStretched) {
  struct Case {
    const char* name;
    QSize picture;
    int stretch;
    TRect rect;
    std::vector<TPictureSlice> expected;
  };
  // Each slice is a source rectangle and then a destination rectangle. Worked for the first case:
  // columns 0..10 copy 1:1, column 10 stretches over 10..50, and the rest lands on the last 60 -
  // 10 = 50 pixels, from 100 - 50 = 50 to 100. Inside the 1..99 border that start becomes 99 - 50
  // = 49. A stretch of 60 or more is pulled back to the last column, 59. A stretch of -5 stretches
  // column 0 over 0..40, since 100 - 60 = 40. A picture at least as wide as the button is drawn as
  // one scaled slice.
  const Case cases[] = {
      {"60 wide, stretch 10, on 100",
       {60, 24},
       10,
       {0, 0, 100, 24},
       {{{0, 0, 10, 24}, {0, 0, 10, 24}}, {{10, 0, 11, 24}, {10, 0, 50, 24}}, {{11, 0, 60, 24}, {50, 0, 100, 24}}}},
      {"inside a border",
       {60, 24},
       10,
       {1, 1, 99, 23},
       {{{0, 0, 10, 24}, {1, 1, 11, 23}}, {{10, 0, 11, 24}, {11, 1, 49, 23}}, {{11, 0, 60, 24}, {49, 1, 99, 23}}}},
      // A stretch column beyond the picture stretches its last column.
      {"stretch past the picture",
       {60, 24},
       70,
       {0, 0, 100, 24},
       {{{0, 0, 59, 24}, {0, 0, 59, 24}}, {{59, 0, 60, 24}, {59, 0, 100, 24}}}},
      {"stretch at the width", {60, 24}, 60, {0, 0, 100, 24}, {{{0, 0, 59, 24}, {0, 0, 59, 24}}, {{59, 0, 60, 24}, {59, 0, 100, 24}}}},
      {"negative stretch", {60, 24}, -5, {0, 0, 100, 24}, {{{0, 0, 1, 24}, {0, 0, 40, 24}}, {{1, 0, 60, 24}, {40, 0, 100, 24}}}},
      {"as wide as the button", {100, 24}, 10, {0, 0, 100, 24}, {{{0, 0, 100, 24}, {0, 0, 100, 24}}}},
      {"wider than the button", {120, 30}, 10, {0, 0, 100, 24}, {{{0, 0, 120, 30}, {0, 0, 100, 24}}}},
      {"no picture", {0, 0}, 10, {0, 0, 100, 24}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TPictureSlice> slices = ButtonPictureSlices(c.picture, c.stretch, c.rect);
    EXPECT_EQ(slices, c.expected);
    // Whatever the case, every slice must be at least one pixel wide at both ends.
    for (const TPictureSlice& slice : slices) {
      EXPECT_GT(RectWidth(slice.Source), 0);
      EXPECT_GT(RectWidth(slice.Dest), 0);
    }
  }
}

TEST(ButtonPictureSlices, ANarrowPictureDrawsWithoutMirroringOrGaps) {
  // Left third red, stretch column green, rest blue; stretch 20 on a 30-wide picture.
  QImage picture(30, 4, QImage::Format_ARGB32);
  for (int x = 0; x < 30; ++x) {
    const QColor color = x < 20 ? Qt::red : (x == 20 ? Qt::green : Qt::blue);
    for (int y = 0; y < 4; ++y) picture.setPixelColor(x, y, color);
  }
  TKZButtonPictures pictures;
  pictures.SetPicture(P::kNormal, picture);
  // With stretch 20, the green column fills the middle, so x 40 is green and x 79 is the picture's
  // last, blue column. With 45, which is past the 30-wide picture, column 29 (blue) is the one
  // stretched, so x 40 is blue as well. x 0 is red either way.
  for (const int stretch : {20, 45}) {
    SCOPED_TRACE(stretch);
    pictures.SetStretch(P::kNormal, stretch);
    TKZSkinButton button;
    button.Pictures().Assign(pictures);
    button.resize(80, 4);
    button.SetAlwaysShowBorder(false);
    // grab() renders the widget into a pixmap, so the colours come from painting and not from the
    // screen.
    const QImage shot = button.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 2), QColor(Qt::red));
    if (stretch == 20) {
      EXPECT_EQ(shot.pixelColor(40, 2), QColor(Qt::green));
      EXPECT_EQ(shot.pixelColor(79, 2), QColor(Qt::blue));
    } else {
      // Past the picture: its last column (blue) stretches to the edge.
      EXPECT_EQ(shot.pixelColor(79, 2), QColor(Qt::blue));
      EXPECT_EQ(shot.pixelColor(40, 2), QColor(Qt::blue));
    }
  }
}

TEST(SkinButtonPictureSlot, StatePictureOrNormal) {
  TKZButtonPictures all;
  // Fills every slot so that each state can find its own picture.
  for (int i = 0; i < P::kSlotCount; ++i) all.SetPicture(static_cast<P::TSlot>(i), Solid(4, 4));
  // The data-market window's 16 x 16 buttons carry Normal and Disabled only.
  TKZButtonPictures two;
  two.SetPicture(P::kNormal, Solid(16, 16));
  two.SetPicture(P::kDisabled, Solid(16, 16, Qt::gray));
  struct Case {
    S state;
    P::TSlot with_all;
    P::TSlot with_two;
  };
  // With all slots filled, each state takes its own slot. With only Normal and Disabled, every
  // state except disabled falls back to Normal.
  const Case cases[] = {
      {S::dbsNormal, P::kNormal, P::kNormal},     {S::dbsDefault, P::kDefault, P::kNormal},
      {S::dbsHover, P::kHover, P::kNormal},       {S::dbsDown, P::kDown, P::kNormal},
      {S::dbsDisabled, P::kDisabled, P::kDisabled}, {S::dbsSelect, P::kSelect, P::kNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    EXPECT_EQ(SkinButtonPictureSlot(all, c.state), c.with_all);
    EXPECT_EQ(SkinButtonPictureSlot(two, c.state), c.with_two);
  }
}

TEST(SkinButtonState, Table) {
  struct Case {
    TSkinButtonStateInput in;  // enabled, under mouse, pressed, default, select
    S expected;
  };
  // Rules the table pins down. Disabled beats everything. Select beats down and default. Down
  // needs both pressed and under the mouse. Default beats hover.
  const Case cases[] = {
      {{false, true, true, true, true}, S::dbsDisabled},
      {{true, false, false, false, false}, S::dbsNormal},
      {{true, false, false, true, false}, S::dbsDefault},
      {{true, true, false, false, false}, S::dbsHover},
      {{true, true, false, true, false}, S::dbsDefault},
      {{true, true, true, false, false}, S::dbsDown},
      {{true, true, true, true, false}, S::dbsDown},
      // Held but moved off: not down.
      {{true, false, true, false, false}, S::dbsNormal},
      {{true, true, true, false, true}, S::dbsSelect},
      {{true, false, false, true, true}, S::dbsSelect},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SkinButtonState(c.in), c.expected)
        << c.in.Enabled << c.in.UnderMouse << c.in.Pressed << c.in.Default << c.in.Select;
  }
}

class FakeScreens : public TScreenList {
 public:
  explicit FakeScreens(std::vector<TMonitor> monitors) : monitors_(std::move(monitors)) {}
  // Returns the same fixed list every time.
  std::vector<TMonitor> Monitors() const override { return monitors_; }

 private:
  std::vector<TMonitor> monitors_;
};

TEST(DropDownMenuPoint, StaysInsideTheWorkAreasRightEdge) {
  // The first monitor's work area reaches its right edge at 1000. The second monitor spans
  // 1000..1800, but its work area stops at 1760.
  TScopedScreenList screens(std::make_shared<FakeScreens>(
      std::vector<TMonitor>{{{0, 0, 1000, 700}, {0, 0, 1000, 660}}, {{1000, 0, 1800, 600}, {1000, 0, 1760, 600}}}));
  struct Case {
    QPoint anchor;
    int fallback;
    QPoint expected;
  };
  // The button is 84 wide and the menu 150. When anchor + 150 passes the right edge of the work
  // area holding the anchor, x moves left by 150 - 84 = 66, so the menu's right edge lines up with
  // the button's. For example, 900 + 150 = 1050 > 1000 gives 834. When the anchor is on no
  // monitor, the fallback width is the edge: 2150 > 2100 gives 1934, while 2500 leaves it alone.
  const Case cases[] = {
      {{100, 500}, 0, {100, 500}},   // room enough
      {{850, 500}, 0, {850, 500}},   // ends exactly at the edge
      {{900, 500}, 0, {834, 500}},   // moves left by menu width - button width
      {{1700, 10}, 0, {1634, 10}},   // the second monitor's work area ends at 1760
      {{2000, 10}, 2500, {2000, 10}},  // on no monitor: the parent's work-area width
      {{2000, 10}, 2100, {1934, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DropDownMenuPoint(c.anchor, 84, 150, c.fallback), c.expected) << c.anchor.x();
  }
}

// ---- Widgets

struct StateLog {
  std::vector<S> states;
  void Watch(TKZSkinButton& button) {
    // Logs every state the button reports, in order, including the short-lived dbsClick.
    button.OnSkinStateChange = [this](QObject&, const std::string&, S state) { states.push_back(state); };
  }
};

class SkinButtonWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window is 300 x 120 and the button sits at (20, 20). The button is owned by the window
    // through its parent.
    window.resize(300, 120);
    button = new TKZSkinButton(&window);
    button->move(20, 20);
    button->OnClick = [this] { ++clicks; };
    window.show();
    // Waiting for exposure makes mapToGlobal and the QTest input below act on a window that is
    // really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void Send(QEvent::Type type, TKZSkinButton& target, QPoint pos) {
    // A press carries the left button as both the button and the held buttons. A move carries no
    // button, and holds left only while the target reports Pressed, like a real drag. A release
    // holds nothing.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonPress || (type == QEvent::MouseMove && target.Pressed()) ? Qt::LeftButton
                                                                                            : Qt::NoButton;
    QMouseEvent event(type, pos, target.mapToGlobal(pos), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &event);
  }
  void Enter(TKZSkinButton& target) {
    // Enters at (5, 5), giving that same mapped point as both window and screen position.
    QEnterEvent event(QPointF(5, 5), target.mapToGlobal(QPointF(5, 5)), target.mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(&target, &event);
  }
  void Leave(TKZSkinButton& target) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&target, &event);
  }

  QWidget window;
  TKZSkinButton* button = nullptr;
  int clicks = 0;
};

TEST_F(SkinButtonWidget, EnterLeavePressMoveOffRelease) {
  StateLog log;
  log.Watch(*button);
  Enter(*button);
  EXPECT_EQ(button->State(), S::dbsHover);
  Leave(*button);
  EXPECT_EQ(button->State(), S::dbsNormal);

  Enter(*button);
  Send(QEvent::MouseButtonPress, *button, {10, 10});
  EXPECT_EQ(button->State(), S::dbsDown);
  // Moving off while held keeps the look until the release.
  Send(QEvent::MouseMove, *button, {200, 10});
  EXPECT_EQ(button->State(), S::dbsDown);
  // Releasing away from the button ends the press with no OnClick and no dbsClick report.
  Send(QEvent::MouseButtonRelease, *button, {200, 10});
  EXPECT_EQ(button->State(), S::dbsNormal);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(std::count(log.states.begin(), log.states.end(), S::dbsClick), 0);

  Send(QEvent::MouseButtonPress, *button, {10, 10});
  Send(QEvent::MouseButtonRelease, *button, {10, 10});
  EXPECT_EQ(clicks, 1);
  // Releasing on the button clicks once and leaves it in hover, because the pointer is still over
  // it.
  EXPECT_EQ(button->State(), S::dbsHover);
  EXPECT_EQ(std::count(log.states.begin(), log.states.end(), S::dbsClick), 1);

  // Through the window system as well.
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(clicks, 2);

  button->setEnabled(false);
  EXPECT_EQ(button->State(), S::dbsDisabled);
  // While disabled, a press and release neither click nor change the count.
  Send(QEvent::MouseButtonPress, *button, {10, 10});
  Send(QEvent::MouseButtonRelease, *button, {10, 10});
  EXPECT_EQ(clicks, 2);
}

TEST_F(SkinButtonWidget, GroupMembersSelectOneAnotherOut) {
  TKZSkinButton* second = new TKZSkinButton(&window);
  second->move(100, 20);
  second->show();
  int second_clicks = 0;
  second->OnClick = [&] { ++second_clicks; };
  // Both buttons share the same non-zero group, which makes them mutually exclusive.
  button->SetGroupIndex(1);
  second->SetGroupIndex(1);

  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(button->Select());
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(second->Select());
  EXPECT_FALSE(button->Select());
  EXPECT_EQ(second_clicks, 1);
  // The selected member neither clears nor clicks.
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(second->Select());
  EXPECT_EQ(second_clicks, 1);
  EXPECT_EQ(second->State(), S::dbsSelect);

  // Select is false without a group, and a selected button ignores false.
  second->SetSelect(false);
  EXPECT_TRUE(second->Select());
  // Leaving the group (index 0) clears the selection.
  second->SetGroupIndex(0);
  EXPECT_FALSE(second->Select());
  second->SetSelect(true);
  EXPECT_FALSE(second->Select());
}

TEST_F(SkinButtonWidget, ButtonStyleChangesWidthAndClearsTheGroup) {
  // A plain button defaults to 70 wide. A drop-down adds 14 for the arrow, making 84. Changing
  // style clears the group, and so does becoming a standard button.
  EXPECT_EQ(button->width(), 70);
  button->SetGroupIndex(3);
  button->SetButtonStyle(TKZButtonStyle::dbsDropDown);
  EXPECT_EQ(button->width(), 84);
  EXPECT_EQ(button->GroupIndex(), 0);
  button->SetGroupIndex(3);
  EXPECT_EQ(button->GroupIndex(), 0) << "a drop-down button joins no group";
  // Setting the style it already has leaves the width at 84, without adding 14 a second time.
  button->SetButtonStyle(TKZButtonStyle::dbsDropDown);
  EXPECT_EQ(button->width(), 84);
  button->SetButtonStyle(TKZButtonStyle::dbsButton);
  EXPECT_EQ(button->width(), 70);
  button->SetGroupIndex(2);
  button->SetStandardButton(true);
  EXPECT_EQ(button->GroupIndex(), 0);
}

TEST_F(SkinButtonWidget, DropDownShowsTheMenuAndGuardsTheClosingPress) {
  QMenu menu;
  menu.addAction("First item");
  menu.addAction("Second");
  std::int64_t now = 1000;
  // The injected clock makes the 100 ms guard exact.
  button->SetClock([&] { return now; });
  button->OnClick = nullptr;
  button->SetButtonStyle(TKZButtonStyle::dbsDropDown);
  button->SetDropDownMenu(&menu);
  int dropped = 0;
  button->OnDropDown = [&](QMenu& m) {
    EXPECT_EQ(&m, &menu);
    ++dropped;
  };
  // Five pixels inside the right edge lies in the 14-pixel arrow zone.
  const QPoint arrow(button->width() - 5, 10);

  // The menu opens on the press, not on the release.
  QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, arrow);
  EXPECT_EQ(dropped, 1);
  EXPECT_TRUE(menu.isVisible());
  // The menu's top is the button's bottom edge, in global coordinates.
  EXPECT_EQ(menu.pos().y(), button->mapToGlobal(QPoint(0, button->height())).y());
  QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, arrow);
  menu.hide();

  // A press within 100 ms of the menu closing is the one that closed it.
  now = 1099;
  QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, arrow);
  QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, arrow);
  EXPECT_EQ(dropped, 1);
  EXPECT_FALSE(menu.isVisible());
  // The swallowed press still leaves clicks allowed.
  EXPECT_TRUE(button->ClickAllowed());

  now = 1100;
  QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, arrow);
  EXPECT_EQ(dropped, 2);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();

  // Later than 100 ms is a new drop-down.
  now = 5000;
  // The release ends the press made at 1100, so the next press starts fresh.
  QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, arrow);
  QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, arrow);
  EXPECT_EQ(dropped, 3);
  menu.hide();
}

TEST_F(SkinButtonWidget, DropDownWithAClickHandlerClicksOnItsBody) {
  QMenu menu;
  menu.addAction("Item");
  button->SetButtonStyle(TKZButtonStyle::dbsDropDown);
  button->SetDropDownMenu(&menu);
  button->SetClock([] { return 1000; });
  // (10, 10) is on the body, away from the arrow, so a set OnClick fires and the menu stays
  // closed.
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(SkinButtonWidget, MnemonicClicksOrDropsDown) {
  // Alt shortcuts only reach an active window.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  button->SetCaption("&Save");
  // "&Save" makes S the mnemonic.
  QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(clicks, 1);

  // Without the accelerator "&" is a plain character: no shortcut.
  button->SetShowAccelChar(false);
  QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(clicks, 1);
  button->SetShowAccelChar(true);

  QMenu menu;
  menu.addAction("Item");
  button->OnClick = nullptr;
  button->SetButtonStyle(TKZButtonStyle::dbsDropDown);
  button->SetDropDownMenu(&menu);
  // A drop-down without OnClick opens its menu on the mnemonic.
  QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();

  button->setEnabled(false);
  menu.hide();
  // A disabled button ignores its mnemonic, so the menu stays closed.
  QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
  EXPECT_FALSE(menu.isVisible());
}

// The window a refresh names.
class FormSource : public TSkinFormSource {
 public:
  explicit FormSource(const TDataFormSkinObject* skin) : skin_(skin) {}
  // Returns the pointer it was given. It does not own the skin.
  const TDataFormSkinObject* CurrentFormSkin() const override { return skin_; }

 private:
  const TDataFormSkinObject* skin_;
};

TEST(SkinButtonSkin, RefreshTakesTheElementsPictures) {
  TKZSkinData data;
  std::string message;
  ASSERT_TRUE(data.LoadSkinFile(testing::TestData("frame-skin/skin.xml"), &message)) << message;
  const TDataFormSkinObject* form_skin = data.FindFormSkin("NormalWindow");
  ASSERT_NE(form_skin, nullptr);
  FormSource source(form_skin);
  // Elements are found by class name and id inside the "NormalWindow" form.
  const auto* ok = dynamic_cast<const TDataButtonSkinObject*>(FindSkinObject(form_skin, "TDataButtonSkinObject", "ok"));
  const auto* fallback =
      dynamic_cast<const TDataButtonSkinObject*>(FindSkinObject(form_skin, "TDataButtonSkinObject", "Default"));
  ASSERT_TRUE(ok && fallback);

  TKZSkinButton button;
  // The id "Ok" picks the element "ok", so matching ignores case.
  button.SetSkinIDName("Ok");
  // Another skin's refresh, or one without the button's skin data, changes nothing.
  TKZSkinData other;
  // WParam names the skin data the refresh belongs to, and LParam the form source. A button with
  // no skin data, or with different skin data, ignores it.
  SendSkinMessage(&button, WM_SKIN_REFRESH, ToParam(&other), ToParam(static_cast<TSkinFormSource*>(&source)));
  EXPECT_TRUE(button.Pictures().Normal().Empty());
  button.SetSkinData(&data);
  SendSkinMessage(&button, WM_SKIN_REFRESH, ToParam(&other), ToParam(static_cast<TSkinFormSource*>(&source)));
  EXPECT_TRUE(button.Pictures().Normal().Empty());

  SendSkinMessage(&button, WM_SKIN_REFRESH, ToParam(&data), ToParam(static_cast<TSkinFormSource*>(&source)));
  // Pictures are compared by Data(), so the button uses the element's own picture data.
  EXPECT_EQ(button.Pictures().Normal().Data(), ok->NormalPicture.Data());
  EXPECT_EQ(button.Pictures().Select().Data(), ok->SelectPicture.Data());
  EXPECT_EQ(button.Pictures().Disabled().Data(), ok->DisabledPicture.Data());
  EXPECT_EQ(button.Pictures().Normal().Width(), 60);
  EXPECT_EQ(button.BorderColor(), TColor{0x7A4020}) << "#7A4020, blue first";
  EXPECT_EQ(button.Glyph().Width(), 16) << "the element's icon becomes the glyph";

  // "Default" is cleared, and a blank id finds the element "Default".
  button.SetSkinIDName(" default ");
  EXPECT_EQ(button.SkinIDName(), "");
  EXPECT_EQ(button.Pictures().Normal().Data(), fallback->NormalPicture.Data());
}

TEST(SkinButtonSkin, BothKindsForgetSkinDataThatIsGone) {
  TKZSkinButton button;
  TKZSkinWinButton win_button;
  {
    // The skin data is destroyed at the end of this block while both buttons still refer to it.
    TKZSkinData data;
    button.SetSkinData(&data);
    win_button.SetSkinData(&data);
    EXPECT_EQ(button.SkinData(), &data);
    EXPECT_EQ(win_button.SkinData(), &data);
  }
  // Nor is one made later, perhaps at the same address.
  TKZSkinData later;
  // Both buttons dropped the pointer when the data was destroyed.
  EXPECT_EQ(button.SkinData(), nullptr);
  EXPECT_EQ(win_button.SkinData(), nullptr);
  // LParam 0 means no form source is passed.
  SendSkinMessage(&button, WM_SKIN_REFRESH, ToParam(&later), 0);
  SendSkinMessage(&win_button, WM_SKIN_REFRESH, ToParam(&later), 0);
  EXPECT_TRUE(button.Pictures().Normal().Empty());
  EXPECT_TRUE(win_button.Pictures().Normal().Empty());
}

}  // namespace
}  // namespace quillon::skin
