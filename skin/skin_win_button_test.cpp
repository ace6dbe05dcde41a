/*
 * Tests the window-button helpers and the TKZSkinWinButton widget. The free functions are checked
 * first as pure calculations over tables of cases: caption and glyph layout, auto size, the
 * picture chosen for each state, the shared dither image and the embossed picture. A fixture then
 * drives a shown button with QTest key and mouse events and counts OnClick calls. The last tests
 * cover button groups, dialog modal results, and skin refresh through WM_SKIN_REFRESH with and
 * without a form source.
 */
#include "skin/skin_win_button.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

#include "skin/skin_data.h"
#include "skin/skin_form_source.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

using S = TKZButtonState;
using P = TKZButtonPictures;

// Builds an opaque one-colour ARGB32 picture. The tests use it wherever only a picture's presence
// and size matter.
QImage Solid(int w, int h, QColor color = Qt::blue) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

TEST(WinButtonLayout, MarginAndSpacing) {
  using L = TButtonLayout;
  // Each case gives WinButtonLayout a 16 x 16 glyph and a 30 x 12 caption. A margin or spacing of
  // -1 leaves that distance to the layout; glyph and text are the expected rectangles in client
  // coordinates.
  struct Case {
    const char* name;
    QSize client;
    L layout;
    int margin;
    int spacing;
    TBtnSize size;
    TRect glyph;
    TRect text;
  };
  // Glyph 16 x 16, caption 30 x 12.
  const Case cases[] = {
      {"both spread", {100, 20}, L::blGlyphLeft, -1, -1, TBtnSize::bszNeither, {18, 2, 34, 18}, {52, 4, 82, 16}},
      {"margin centres", {100, 20}, L::blGlyphLeft, -1, 4, TBtnSize::bszNeither, {25, 2, 41, 18}, {45, 4, 75, 16}},
      {"spacing spreads", {100, 20}, L::blGlyphLeft, 5, -1, TBtnSize::bszNeither, {5, 2, 21, 18}, {45, 4, 75, 16}},
      {"glyph right", {100, 20}, L::blGlyphRight, 5, 4, TBtnSize::bszNeither, {79, 2, 95, 18}, {45, 4, 75, 16}},
      {"glyph top", {60, 80}, L::blGlyphTop, -1, -1, TBtnSize::bszNeither, {22, 17, 38, 33}, {15, 50, 45, 62}},
      {"glyph bottom", {60, 80}, L::blGlyphBottom, 2, 3, TBtnSize::bszNeither, {22, 62, 38, 78}, {15, 47, 45, 59}},
      // A stretched picture is no glyph: the caption alone, no spacing.
      {"stretched", {100, 20}, L::blGlyphLeft, -1, 4, TBtnSize::bszStretchToButton, {}, {35, 4, 65, 16}},
  };
  // Worked example for "both spread": 100 - 16 - 30 = 54 free pixels split three ways gives 18, so
  // the glyph runs 18..34 and the caption 52..82, and vertically they sit at (20 - 16) / 2 = 2 and
  // (20 - 12) / 2 = 4. With spacing 4 the block is 50 wide and is centred from 25. With margin 5,
  // the 49 pixels left are halved to a spacing of 24, which puts the caption at 45.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TButtonLayoutResult result =
        WinButtonLayout({c.client, {16, 16}, c.size, {30, 12}, c.layout, c.margin, c.spacing});
    EXPECT_EQ(result.Glyph, c.glyph);
    EXPECT_EQ(result.Text, c.text);
  }
}

TEST(WinButtonAutoSize, PictureSizePlusTheBorder) {
  struct Case {
    TBtnSize size;
    TButtonBorder border;
    bool new_style;
    std::optional<QSize> expected;
  };
  // With a 40 x 20 picture, the expected size adds 4 for a new-style button border, 6 for an
  // old-style one, 2 for a single border and nothing for none. The other size modes give no size.
  const Case cases[] = {
      {TBtnSize::bszButtonToBitmap, TButtonBorder::bbButton, true, QSize(44, 24)},
      {TBtnSize::bszButtonToBitmap, TButtonBorder::bbButton, false, QSize(46, 26)},
      {TBtnSize::bszButtonToBitmap, TButtonBorder::bbSingle, true, QSize(42, 22)},
      {TBtnSize::bszButtonToBitmap, TButtonBorder::bbNone, true, QSize(40, 20)},
      {TBtnSize::bszStretchToButton, TButtonBorder::bbButton, true, std::nullopt},
      {TBtnSize::bszNeither, TButtonBorder::bbButton, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WinButtonAutoSize(c.size, c.border, c.new_style, {40, 20}), c.expected);
  }
  // An empty picture size gives no size, even in button-to-bitmap mode.
  EXPECT_EQ(WinButtonAutoSize(TBtnSize::bszButtonToBitmap, TButtonBorder::bbButton, true, {}), std::nullopt);

  // The same rule on a live widget: after bszButtonToBitmap the button takes the picture size plus
  // its border, keeps that size against resize, and follows a new normal picture.
  QWidget window;
  auto* button = new TKZSkinWinButton(&window);
  window.show();
  button->Pictures().SetPicture(P::kNormal, Solid(40, 20));
  button->SetButtonBorder(TButtonBorder::bbButton);
  button->SetButtonSize(TBtnSize::bszButtonToBitmap);
  EXPECT_EQ(button->size(), QSize(44, 24));
  button->resize(100, 50);
  EXPECT_EQ(button->size(), QSize(44, 24)) << "the picture keeps the size";
  button->Pictures().SetPicture(P::kNormal, Solid(30, 30));
  EXPECT_EQ(button->size(), QSize(34, 34));
}

TEST(WinButtonPicture, ChoicePerState) {
  TKZButtonPictures all;
  // Fills every slot from 0 to kSlotCount - 1, so each state finds its own picture.
  for (int i = 0; i < P::kSlotCount; ++i) all.SetPicture(static_cast<P::TSlot>(i), Solid(4, 4));
  TKZButtonPictures normal_only;
  normal_only.SetPicture(P::kNormal, Solid(4, 4));
  TKZButtonPictures disabled_only;
  disabled_only.SetPicture(P::kDisabled, Solid(4, 4));
  struct Case {
    const TKZButtonPictures* pictures;
    S state;
    bool hover;
    bool is_default;
    TWinButtonPicture expected;
  };
  // Hover outranks default, which outranks normal. Missing slots fall back to the normal picture,
  // and a disabled state drawn from the normal picture sets the second member. With neither a
  // normal picture nor a slot for the state, the result is default-constructed.
  const Case cases[] = {
      {&all, S::dbsNormal, false, false, {P::kNormal, false}},
      {&all, S::dbsNormal, true, true, {P::kHover, false}},
      {&all, S::dbsNormal, false, true, {P::kDefault, false}},
      {&all, S::dbsDown, true, false, {P::kDown, false}},
      {&all, S::dbsDisabled, false, false, {P::kDisabled, false}},
      {&all, S::dbsSelect, false, false, {P::kSelect, false}},
      {&normal_only, S::dbsDown, false, false, {P::kNormal, false}},
      {&normal_only, S::dbsSelect, false, false, {P::kNormal, false}},
      {&normal_only, S::dbsDisabled, false, false, {P::kNormal, true}},
      {&normal_only, S::dbsNormal, true, true, {P::kNormal, false}},
      {&disabled_only, S::dbsDisabled, false, false, {P::kDisabled, false}},
      {&disabled_only, S::dbsNormal, false, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WinButtonPicture(*c.pictures, c.state, c.hover, c.is_default), c.expected)
        << static_cast<int>(c.state) << c.hover << c.is_default;
  }
}

TEST(WinButtonDither, CheckerOfFaceAndWhiteSharedWhileButtonsLive) {
  std::weak_ptr<const QImage> watch;
  {
    // Two calls return the same image object, so the dither is built once and shared.
    const std::shared_ptr<const QImage> a = WinButtonDither();
    const std::shared_ptr<const QImage> b = WinButtonDither();
    EXPECT_EQ(a.get(), b.get());
    ASSERT_EQ(a->size(), QSize(8, 8));
    // Expected pattern: white where x + y is even and button face where it is odd, so (0, 0) is
    // white and (1, 0) is face.
    const QRgb face = ColorToQColor(clBtnFace).rgb();
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) EXPECT_EQ(a->pixel(x, y), (x + y) % 2 == 0 ? qRgb(255, 255, 255) : face);
    }
    watch = a;
  }
  // Once a and b leave the scope no owner is left, so the weak pointer must see the image freed.
  EXPECT_TRUE(watch.expired()) << "freed with its last user";
}

TEST(EmbossedPicture, WhiteBelowRightShadowInPlace) {
  QImage normal(4, 4, QImage::Format_ARGB32);
  normal.fill(Qt::transparent);
  normal.setPixelColor(1, 1, Qt::red);
  // Embossing a 4 x 4 picture with one red pixel at (1, 1) grows it to 5 x 5. The opaque pixel is
  // redrawn in place in the given shadow colour, white appears one pixel below and right at (2,
  // 2), and transparent pixels stay transparent.
  const QImage embossed = EmbossedPicture(normal, QColor(128, 128, 128));
  EXPECT_EQ(embossed.size(), QSize(5, 5));
  EXPECT_EQ(embossed.pixelColor(1, 1), QColor(128, 128, 128));
  EXPECT_EQ(embossed.pixelColor(2, 2), QColor(Qt::white));
  EXPECT_EQ(embossed.pixelColor(0, 0).alpha(), 0);
}

// Fixture: one button at (20, 20) in a 300 x 120 window, with clicks counting OnClick calls.
class WinButtonWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(300, 120);
    button = new TKZSkinWinButton(&window);
    button->move(20, 20);
    button->OnClick = [this] { ++clicks; };
    window.show();
    // Synthetic key and mouse events need a mapped window, so setup waits until the window is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QWidget window;
  TKZSkinWinButton* button = nullptr;
  int clicks = 0;
};

TEST_F(WinButtonWidget, MarginBelowMinusOneIsRefused) {
  button->SetMargin(-2);
  // The starting margin is -1, and -2 leaves it unchanged.
  EXPECT_EQ(button->Margin(), -1);
  button->SetMargin(3);
  // A refused value also keeps a value that was accepted earlier.
  button->SetMargin(-2);
  EXPECT_EQ(button->Margin(), 3);
}

// Return clicks at once. Space presses the button down and clicks only on release. A disabled
// button ignores Space.
TEST_F(WinButtonWidget, EnterAndSpace) {
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  QTest::keyPress(button, Qt::Key_Space);
  EXPECT_EQ(button->State(), S::dbsDown);
  EXPECT_EQ(clicks, 1) << "space clicks when it goes up";
  QTest::keyRelease(button, Qt::Key_Space);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(button->State(), S::dbsNormal);
  button->setEnabled(false);
  QTest::keyPress(button, Qt::Key_Space);
  QTest::keyRelease(button, Qt::Key_Space);
  EXPECT_EQ(clicks, 2);
}

TEST_F(WinButtonWidget, ReleaseOneRowBelowClicksOneColumnRightDoesNot) {
  const QSize size = button->size();
  struct Case {
    QPoint release;
    bool clicks;
  };
  // Each release follows a press at (5, 5). The row just below the button, y = height, still
  // counts as inside; x = width, y = height + 1 and x = -1 do not. In every case the state returns
  // to normal.
  const Case cases[] = {
      {{5, 5}, true},
      {{5, size.height()}, true},
      {{size.width() - 1, size.height() - 1}, true},
      {{size.width(), 5}, false},
      {{5, size.height() + 1}, false},
      {{-1, 5}, false},
  };
  for (const Case& c : cases) {
    const int before = clicks;
    // Each case starts with its own press, so the cases do not depend on each other.
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(button->State(), S::dbsDown);
    QTest::mouseMove(button, c.release);
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, c.release);
    EXPECT_EQ(clicks - before, c.clicks ? 1 : 0) << c.release.x() << "," << c.release.y();
    EXPECT_EQ(button->State(), S::dbsNormal);
  }
}

TEST_F(WinButtonWidget, GroupKeepsOneSelectedAndTheSelectedOneStillClicks) {
  auto* second = new TKZSkinWinButton(&window);
  second->move(120, 20);
  second->show();
  int second_clicks = 0;
  second->OnClick = [&] { ++second_clicks; };
  // Equal group indices link the two buttons, so selecting one clears the other.
  button->SetGroupIndex(1);
  second->SetGroupIndex(1);
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(button->Select());
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(second->Select());
  EXPECT_FALSE(button->Select());
  EXPECT_EQ(button->State(), S::dbsNormal);
  // Clicking the button that is already selected keeps it in dbsSelect and still fires OnClick, so
  // second_clicks reaches 2.
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(second->Select());
  EXPECT_EQ(second->State(), S::dbsSelect);
  EXPECT_EQ(second_clicks, 2);
}

TEST(WinButtonDialog, ModalResultClosesTheDialogWithIt) {
  QDialog dialog;
  auto* button = new TKZSkinWinButton(&dialog);
  // A non-standard result code checks that the dialog ends with exactly the code the button holds.
  button->SetModalResult(QDialog::Accepted + 6);
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  // open() shows the dialog modally without blocking, so the test can go on to click.
  dialog.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted + 6);
  EXPECT_EQ(clicks, 1);
}

// Form source for the test: it always reports the one form skin given at construction.
class FormSource : public TSkinFormSource {
 public:
  explicit FormSource(const TDataFormSkinObject* skin) : skin_(skin) {}
  const TDataFormSkinObject* CurrentFormSkin() const override { return skin_; }

 private:
  const TDataFormSkinObject* skin_;
};

TEST(WinButtonSkin, RefreshTakesTheElementFromTheFormOrNormalWindow) {
  TKZSkinData data;
  std::string message;
  ASSERT_TRUE(data.LoadSkinFile(testing::TestData("frame-skin/skin.xml"), &message)) << message;
  // The Apply window-button elements of both forms are looked up directly, so the refreshed
  // pictures can be compared with them.
  const auto* normal = dynamic_cast<const TDataWinButtonSkinObject*>(
      FindSkinObject(data.FindFormSkin("NormalWindow"), "TDataWinButtonSkinObject", "Apply"));
  const auto* other = dynamic_cast<const TDataWinButtonSkinObject*>(
      FindSkinObject(data.FindFormSkin("OtherWindow"), "TDataWinButtonSkinObject", "Apply"));
  ASSERT_TRUE(normal && other);

  TKZSkinWinButton button;
  button.SetSkinData(&data);
  button.SetSkinIDName("apply");
  // With no form source in the last parameter, the refresh takes the element from NormalWindow.
  SendSkinMessage(&button, WM_SKIN_REFRESH, ToParam(&data), 0);
  // Comparing Data() pointers checks that the button holds the skin's own picture data.
  EXPECT_EQ(button.Pictures().Normal().Data(), normal->NormalPicture.Data());
  EXPECT_EQ(button.Pictures().Hover().Data(), normal->HoverPicture.Data());
  EXPECT_EQ(button.SingleBorderColor(), clNone) << "a skin's window button draws no single border";

  FormSource source(data.FindFormSkin("OtherWindow"));
  // With a source, the element comes from the form that the source reports.
  SendSkinMessage(&button, WM_SKIN_REFRESH, ToParam(&data), ToParam(static_cast<TSkinFormSource*>(&source)));
  EXPECT_EQ(button.Pictures().Normal().Data(), other->NormalPicture.Data());
  // OtherWindow's element has no hover picture, so the hover picture from the earlier refresh must
  // be cleared, not kept.
  EXPECT_TRUE(button.Pictures().Hover().Empty());
}

}  // namespace
}  // namespace quillon::skin
