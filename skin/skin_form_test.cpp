/*
 * Drives a TKZSkinForm on a real, shown QWidget loaded from test skin files and checks what it
 * does to that widget: the frameless flag, contents margins and window mask, the controls it
 * creates from the skin's elements and how they follow a resize, and re-skinning when the shared
 * TKZSkinData loads another file. It also covers caption double-clicks, the system buttons, and
 * the moves and resizes handed to a recording TWindowMoves in place of the window system. The
 * fixture builds one skinned form per test. One test builds its own form from a skin without the
 * window, and the last saves and checks screenshots of the frame's states.
 */
#include "skin/skin_form.h"

#include <gtest/gtest.h>

#include <QTest>

#include "screenshot_check.h"
#include "skin/skin_panel.h"
#include "skin/skin_win_button.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

// Records the moves and resizes the frame asks the window system for.
class RecordedMoves : public TWindowMoves {
 public:
  // Only counts and logs the calls and moves nothing, so tests can check which drags the frame
  // hands to the window system.
  void StartMove(QWidget&) override { ++moves; }
  void StartResize(QWidget&, Qt::Edges edges) override { resizes.push_back(edges); }
  int moves = 0;
  std::vector<Qt::Edges> resizes;
};

// Integer midpoint of a TRect given by its four edges, used to aim clicks at a system button;
// {468, 0, 492, 20} gives (480, 10).
QPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

class SkinFormWidget : public ::testing::Test {
 protected:
  // Callbacks, border sizes and the recording mover are all set before SetSkinData, and the test
  // waits until the window is exposed before any input is sent. The recorder passes into the skin
  // object through the unique_ptr, and moves keeps only a raw pointer to it.
  void SetUp() override {
    ASSERT_TRUE(data.LoadSkinFile(testing::TestData("frame-skin/skin.xml")));
    form.setWindowTitle(QString::fromUtf8("皮肤窗体 Skinned form"));
    form.setFont(QFont("Noto Sans CJK SC", 9));
    form.resize(500, 400);
    skin = new TKZSkinForm(&form);
    auto recorded = std::make_unique<RecordedMoves>();
    moves = recorded.get();
    skin->SetWindowMoves(std::move(recorded));
    // The second value becomes the 30-pixel top margin, the caption band that clicks at y 15 land
    // in.
    skin->SetFormBorderSizes({4, 30, 4, 4});
    skin->OnClose = [this](TKZSkinForm&) { events.push_back("close"); };
    skin->OnMinimize = [this](TKZSkinForm&) { events.push_back("minimize"); };
    skin->OnMaximize = [this](TKZSkinForm&) { events.push_back("maximize"); };
    skin->OnRestore = [this](TKZSkinForm&) { events.push_back("restore"); };
    skin->SetSkinData(&data);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  // Returns the first created button whose skin id matches. Entries whose widget is gone or is not
  // a TKZSkinButton are skipped, and nullptr means none matched.
  TKZSkinButton* CreatedButton(const std::string& id) {
    for (const QPointer<QWidget>& control : skin->CreatedControls()) {
      auto* button = qobject_cast<TKZSkinButton*>(control.data());
      if (button && button->SkinIDName() == id) return button;
    }
    return nullptr;
  }

  // Declared before form, so data is destroyed after it.
  TKZSkinData data;
  QWidget form;
  TKZSkinForm* skin = nullptr;
  RecordedMoves* moves = nullptr;
  std::vector<std::string> events;
};

TEST_F(SkinFormWidget, TakesTheFrameMaskAndCreatesTheElementsControls) {
  ASSERT_TRUE(skin->Active());
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(form.contentsMargins(), QMargins(4, 30, 4, 4));
  const QRegion mask = form.mask();
  EXPECT_FALSE(mask.isEmpty());
  EXPECT_FALSE(mask.contains(QPoint(0, 0))) << "the rounded caption corner";
  EXPECT_TRUE(mask.contains(QPoint(250, 200)));
  EXPECT_GE(form.minimumHeight(), 4 + 30 + 15);

  TKZSkinButton* ok = CreatedButton("Ok");
  ASSERT_NE(ok, nullptr);
  // The element's position is offset by the left and top border sizes: 300 + 4 and 250 + 30.
  EXPECT_EQ(ok->geometry(), QRect(4 + 300, 30 + 250, 80, 24));
  EXPECT_EQ(ok->Caption(), QString::fromUtf8("确定(&O)"));
  EXPECT_FALSE(ok->Pictures().Normal().Empty()) << "re-skinned once created";
  EXPECT_EQ(ok->Glyph().Width(), 16);
  TKZSkinWinButton* apply = nullptr;
  // The last TKZSkinWinButton among the created controls wins; the test expects it to be the Apply
  // element.
  for (const QPointer<QWidget>& control : skin->CreatedControls()) {
    if (auto* w = qobject_cast<TKZSkinWinButton*>(control.data())) apply = w;
  }
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->SkinIDName(), "Apply");
  EXPECT_FALSE(apply->Pictures().Normal().Empty());
  EXPECT_EQ(CreatedButton("Later"), nullptr) << "an element not marked create";

  TKZSkinPanel* side = nullptr;
  TKZSkinButtonGroup* tabs = nullptr;
  TKZSkinImage* logo = nullptr;
  for (const QPointer<QWidget>& control : skin->CreatedControls()) {
    if (auto* group = qobject_cast<TKZSkinButtonGroup*>(control.data())) tabs = group;
    if (auto* panel = qobject_cast<TKZSkinPanel*>(control.data())) side = panel;
    if (auto* image = qobject_cast<TKZSkinImage*>(control.data())) logo = image;
  }
  ASSERT_TRUE(side && tabs && logo);
  EXPECT_EQ(side->SkinIDName(), "Side");
  EXPECT_EQ(side->geometry(), QRect(4 + 20, 30 + 90, 120, 80));
  TKZSkinButton* side_one = CreatedButton("SideOne");
  ASSERT_NE(side_one, nullptr);
  EXPECT_EQ(side_one->parentWidget(), side);
  // A child's geometry is relative to its panel, so no border offset is added.
  EXPECT_EQ(side_one->geometry(), QRect(10, 10, 60, 24)) << "placed on its panel";
  EXPECT_EQ(tabs->Kind(), bpVertical);
  EXPECT_EQ(tabs->ButtonAlign(), bpCenter) << "\"middle\" centres";
  ASSERT_NE(CreatedButton("TabOne"), nullptr);
  EXPECT_EQ(CreatedButton("TabOne")->parentWidget(), tabs);
  EXPECT_EQ(CreatedButton("TabOne")->GroupIndex(), 1);
  EXPECT_EQ(logo->SkinIDName(), "Logo");
  EXPECT_FALSE(logo->Picture().Empty());

  // Anchored right and bottom: it keeps its distance to those edges.
  form.resize(600, 450);
  // The form grew by 100 by 50 and the button moved by the same amounts: 304 to 404 and 280 to
  // 330.
  EXPECT_EQ(ok->geometry(), QRect(4 + 400, 30 + 300, 80, 24));
  EXPECT_TRUE(form.mask().contains(QPoint(550, 420)));
}

TEST_F(SkinFormWidget, ReSkinsWhenItsSkinDataLoadsAnother) {
  QPointer<TKZSkinButton> before = CreatedButton("Ok");
  ASSERT_TRUE(before);
  int changes = 0;
  skin->OnSkinChangeAfter = [&](TKZSkinForm&) { ++changes; };
  // Loading into the same TKZSkinData the form already uses triggers the re-skin; no call is made
  // on the skin object.
  ASSERT_TRUE(data.LoadSkinFile(testing::TestData("frame-skin/second.xml")));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(before) << "the controls of the first skin are freed";
  TKZSkinButton* ok = CreatedButton("Ok");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->Caption(), QString::fromUtf8("好"));
  const auto* look = dynamic_cast<const TDataButtonSkinObject*>(
      FindSkinObject(data.FindFormSkin("NormalWindow"), TDataButtonSkinObject::kKind, "Ok"));
  ASSERT_NE(look, nullptr);
  // Same picture data as the element's normal picture, fetched straight from the loaded data.
  EXPECT_EQ(ok->Pictures().Normal().Data(), look->NormalPicture.Data());
  // 24 wide and 20 high, flush with the top, with its right edge at 492.
  EXPECT_EQ(skin->SysButtons().Rects().Close, (TRect{492 - 24, 0, 492, 20}));
  EXPECT_TRUE(form.mask().contains(QPoint(0, 0))) << "the second skin's frame is square";
}

TEST_F(SkinFormWidget, CaptionDoubleClickMaximizesAndRestoresOnlyWithMaximize) {
  const QRect normal = form.geometry();
  // (100, 15) lies in the 30-pixel caption band and clear of the system buttons at its right end.
  QTest::mouseDClick(&form, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  EXPECT_TRUE(skin->Maximized());
  EXPECT_EQ(form.geometry(), ToQRect(skin->MaximizeRect()));
  QTest::mouseDClick(&form, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  EXPECT_FALSE(skin->Maximized());
  EXPECT_EQ(form.geometry(), normal);
  EXPECT_EQ(events, (std::vector<std::string>{"maximize", "restore"}));

  // Border icons without diMaximize: the double-click must leave the size alone.
  skin->SetBorderIcons(diSystemMenu | diclose | diMinimize);
  QTest::mouseDClick(&form, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  EXPECT_FALSE(skin->Maximized());
  EXPECT_EQ(form.geometry(), normal);
}

TEST_F(SkinFormWidget, SystemButtonsMinimizeAndClose) {
  const TSysButtonRects rects = skin->SysButtons().Rects();
  // Press, move off, release: nothing.
  QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, Centre(rects.Close));
  QTest::mouseMove(&form, QPoint(100, 15));
  QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(events.empty());

  QTest::mouseClick(&form, Qt::LeftButton, Qt::NoModifier, Centre(rects.Min));
  EXPECT_EQ(events, (std::vector<std::string>{"minimize"}));
  EXPECT_TRUE(form.isMinimized());
  // Restored so the next click reaches a visible window.
  form.showNormal();

  QTest::mouseClick(&form, Qt::LeftButton, Qt::NoModifier, Centre(rects.Close));
  EXPECT_EQ(events.back(), "close");
  EXPECT_FALSE(form.isVisible());
}

TEST_F(SkinFormWidget, FrameMovesAndResizesThroughTheWindowSystem) {
  // A press and drag in the caption counts as one move start.
  QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  QTest::mouseMove(&form, QPoint(130, 15));
  QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, QPoint(130, 15));
  EXPECT_EQ(moves->moves, 1);
  // The bottom-right corner pixel of the 500 by 400 form asks for a two-edge resize; (1, 200) on
  // the left border asks for a left one.
  QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, QPoint(499, 399));
  QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, QPoint(499, 399));
  QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, QPoint(1, 200));
  QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, QPoint(1, 200));
  EXPECT_EQ(moves->resizes, (std::vector<Qt::Edges>{Qt::BottomEdge | Qt::RightEdge, Qt::LeftEdge}));
  // With form resizing switched off, border presses start no resize.
  skin->SetAdjustFormSize(false);
  QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, QPoint(499, 399));
  QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, QPoint(499, 399));
  EXPECT_EQ(moves->resizes.size(), 2u) << "a frame that may not be resized";
}

TEST_F(SkinFormWidget, MessagesForOpacityAndMargins) {
  SendSkinMessage(&form, WM_SKIN_ALPHA, 0, 0x180);
  EXPECT_NEAR(form.windowOpacity(), 128.0 / 255.0, 0.01);
  struct Case {
    int value;
    bool top;
    int expected;
  };
  // 11 and 21 are expected to read back as 10 and 20.
  for (const Case& c : std::vector<Case>{{10, true, 10}, {11, true, 10}, {20, false, 20}, {21, false, 20}}) {
    if (c.top) {
      skin->SetSysButtonMarginTop(c.value);
      EXPECT_EQ(skin->SysButtonMarginTop(), c.expected);
    } else {
      skin->SetSysButtonMarginRight(c.value);
      EXPECT_EQ(skin->SysButtonMarginRight(), c.expected);
    }
  }
  // After the loop the margins are 10 and 20, so the close button's right edge is 492 - 20 = 472
  // and its top is 10.
  EXPECT_EQ(skin->SysButtons().Rects().Close, (TRect{492 - 20 - 20, 10, 472, 28}));
}

// Built without the fixture. The loaded skin has no form skin for this window, so the skin object
// stays inactive and the frame, mask and double-click behave as a plain widget's.
TEST(SkinForm, ASkinWithoutTheWindowLeavesTheNormalFrame) {
  TKZSkinData data;
  ASSERT_TRUE(data.LoadSkinFile(testing::TestData("frame-skin/other-only.xml")));
  QWidget form;
  form.resize(300, 200);
  auto* skin = new TKZSkinForm(&form);
  skin->SetSkinData(&data);
  form.show();
  EXPECT_FALSE(skin->Active());
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(form.mask().isEmpty());
  EXPECT_TRUE(skin->CreatedControls().empty());
  // A caption double-click does nothing while the skin is inactive.
  QTest::mouseDClick(&form, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  EXPECT_FALSE(skin->Maximized());

  // Loading a skin with the window skins the form.
  ASSERT_TRUE(data.LoadSkinFile(testing::TestData("frame-skin/skin.xml")));
  EXPECT_TRUE(skin->Active());
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  // And one without it gives the frame back.
  ASSERT_TRUE(data.LoadSkinFile(testing::TestData("frame-skin/other-only.xml")));
  EXPECT_FALSE(skin->Active());
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
}

// Each state is captured in turn: active, Close hovered, Close pressed, then inactive after
// another window takes activation. The press is released off the button so the form is not closed.
TEST_F(SkinFormWidget, Screenshots) {
  const auto dir = quillon::testing::ScreenshotDir();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  quillon::testing::SaveAndCheckScreenshot(form, dir / "skin-form-active.png");

  const TSysButtonRects rects = skin->SysButtons().Rects();
  QTest::mouseMove(&form, Centre(rects.Close));
  EXPECT_EQ(skin->SysButtons().Hot(), TSysButton::Close);
  quillon::testing::SaveAndCheckScreenshot(form, dir / "skin-form-close-hover.png");
  QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, Centre(rects.Close));
  EXPECT_TRUE(skin->SysButtons().Pressed());
  quillon::testing::SaveAndCheckScreenshot(form, dir / "skin-form-close-down.png");
  QTest::mouseMove(&form, QPoint(100, 15));
  QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));

  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_FALSE(form.isActiveWindow());
  quillon::testing::SaveAndCheckScreenshot(form, dir / "skin-form-inactive.png");
}

}  // namespace
}  // namespace quillon::skin
