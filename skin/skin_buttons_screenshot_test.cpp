// A gallery of both skinned buttons in every state, drawn from the test
// skin's pictures, saved for a person to look at.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "screenshot_check.h"
#include "skin/skin_button.h"
#include "skin/skin_win_button.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

using P = TKZButtonPictures;

// Loads one picture from the test skin's images folder into a slot. A file that fails to load
// fails the test and names the file.
void Load(TKZButtonPictures& pictures, P::TSlot slot, const char* file) {
  TKZGDIPPicture picture;
  picture.LoadFromFile(QString::fromStdString(testing::TestData("frame-skin/images").string()) + "/" + file);
  ASSERT_FALSE(picture.Empty()) << file;
  pictures.SetPicture(slot, &picture);
}

// Sends a press with no release, so the widget stays held and is drawn in its down look.
void Press(QWidget& w) {
  QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &event);
}

// An enter event puts the widget in hover without moving the real pointer.
void Hover(QWidget& w) {
  QEnterEvent event(QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), w.mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(&w, &event);
}

TEST(SkinButtonGallery, EveryStateOfBothButtons) {
  QWidget gallery;
  // A fixed font and background colour make the saved picture independent of the desktop's theme.
  gallery.setFont(QFont("Noto Sans CJK SC", 9));
  gallery.resize(760, 230);
  gallery.setAutoFillBackground(true);
  QPalette palette = gallery.palette();
  palette.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xFA));
  gallery.setPalette(palette);

  TKZButtonPictures skin;
  Load(skin, P::kNormal, "btn-normal.png");
  Load(skin, P::kHover, "btn-hover.png");
  Load(skin, P::kDown, "btn-down.png");
  Load(skin, P::kSelect, "btn-select.png");
  Load(skin, P::kDisabled, "btn-disabled.png");
  Load(skin, P::kDefault, "btn-default.png");
  TKZGDIPPicture glyph;
  glyph.LoadFromFile(QString::fromStdString(testing::TestData("frame-skin/images/glyph.png").string()));

  // Labels are children of the gallery and are deleted with it.
  auto label = [&](const QString& text, int x, int y) {
    auto* l = new QLabel(text, &gallery);
    l->move(x, y);
  };
  label("TKZSkinButton", 10, 4);
  const char* names[] = {"normal", "hover", "down", "select", "disabled", "default"};
  std::vector<TKZSkinButton*> buttons;
  // Six buttons start out identical. Each is later driven into the state named under it.
  for (int i = 0; i < 6; ++i) {
    auto* b = new TKZSkinButton(&gallery);
    b->setGeometry(10 + i * 100, 26, 90, 28);
    b->Pictures().Assign(skin);
    b->SetGlyph(&glyph);
    b->SetCaption(QString::fromUtf8("确定(&O)"));
    b->SetBorderFrames(kAllBorderFrames);
    b->SetAlwaysShowBorder(false);
    label(names[i], 10 + i * 100, 56);
    buttons.push_back(b);
  }
  // A drop-down with both OnClick and a menu, drawn with its arrow zone.
  auto* drop = new TKZSkinButton(&gallery);
  drop->setGeometry(10, 84, 110, 28);
  drop->Pictures().Assign(skin);
  drop->SetButtonStyle(TKZButtonStyle::dbsDropDown);
  drop->SetCaption(QString::fromUtf8("发送"));
  drop->SetBorderFrames(kAllBorderFrames);
  drop->OnClick = [] {};
  QMenu menu;
  menu.addAction("one");
  drop->SetDropDownMenu(&menu);
  auto* top = new TKZSkinButton(&gallery);
  top->setGeometry(140, 80, 70, 48);
  top->Pictures().Assign(skin);
  top->SetGlyph(&glyph);
  top->SetLayout(TButtonLayout::blGlyphTop);
  top->SetCaption(QString::fromUtf8("上方"));
  auto* longer = new TKZSkinButton(&gallery);
  longer->setGeometry(230, 84, 90, 28);
  longer->Pictures().Assign(skin);
  longer->SetCaption(QString::fromUtf8("很长很长的按钮文字 & more"));
  longer->SetShowAccelChar(false);
  // A 16 x 16 button with only Normal and Disabled pictures. small_off shares those pictures and
  // is disabled, so both fallbacks are shown.
  auto* small = new TKZSkinButton(&gallery);
  small->setGeometry(340, 90, 16, 16);
  Load(small->Pictures(), P::kNormal, "small-normal.png");
  Load(small->Pictures(), P::kDisabled, "small-disabled.png");
  auto* small_off = new TKZSkinButton(&gallery);
  small_off->setGeometry(362, 90, 16, 16);
  small_off->Pictures().Assign(small->Pictures());
  small_off->setEnabled(false);
  label("drop-down, glyph on top, elided, 16 x 16 on and off", 10, 130);

  TKZButtonPictures win;
  Load(win, P::kNormal, "win-normal.png");
  Load(win, P::kHover, "win-hover.png");
  Load(win, P::kDown, "win-down.png");
  Load(win, P::kSelect, "win-select.png");
  label("TKZSkinWinButton", 10, 150);
  const char* win_names[] = {"none", "hover", "down", "single", "button", "select", "disabled", "focus"};
  std::vector<TKZSkinWinButton*> wins;
  // Eight window-style buttons, 84 wide and 92 apart, each labelled with the look it is set to
  // below.
  for (int i = 0; i < 8; ++i) {
    auto* w = new TKZSkinWinButton(&gallery);
    w->setGeometry(10 + i * 92, 172, 84, 30);
    w->Pictures().Assign(win);
    w->SetCaption(QString::fromUtf8("应用"));
    label(win_names[i], 10 + i * 92, 204);
    wins.push_back(w);
  }
  // wins[3] gets a single border, and wins[4] to wins[7] the button border.
  wins[3]->SetButtonBorder(TButtonBorder::bbSingle);
  for (int i = 4; i < 8; ++i) wins[i]->SetButtonBorder(TButtonBorder::bbButton);
  // Taking away Select, Down and Normal leaves wins[5] only its hover picture while it is shown
  // selected in group 7.
  wins[5]->Pictures().SetPicture(P::kSelect, nullptr);
  wins[5]->Pictures().SetPicture(P::kDown, nullptr);
  wins[5]->Pictures().SetPicture(P::kNormal, nullptr);
  wins[5]->SetGroupIndex(7);
  wins[5]->SetSelect(true);
  wins[6]->setEnabled(false);
  // wins[7] shows focus at size neither, with the glyph as its normal picture.
  wins[7]->SetShowFocus(true);
  wins[7]->SetButtonSize(TBtnSize::bszNeither);
  wins[7]->Pictures().SetPicture(P::kNormal, &glyph);

  gallery.show();
  gallery.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
  // States are set only after the gallery is exposed, so nothing resets them before the shot.
  Hover(*buttons[1]);
  Press(*buttons[2]);
  buttons[3]->SetGroupIndex(1);
  buttons[3]->SetSelect(true);
  buttons[4]->setEnabled(false);
  buttons[5]->SetDefault(true);
  Hover(*wins[1]);
  wins[2]->setFocus();
  Press(*wins[2]);
  wins[7]->setFocus();
  // Focus-in is delivered directly as well as through setFocus.
  QFocusEvent focus(QEvent::FocusIn);
  QCoreApplication::sendEvent(wins[7], &focus);

  // The states are confirmed before saving, so the picture shows what the labels say.
  EXPECT_EQ(buttons[1]->State(), TKZButtonState::dbsHover);
  EXPECT_EQ(buttons[2]->State(), TKZButtonState::dbsDown);
  EXPECT_EQ(wins[2]->State(), TKZButtonState::dbsDown);
  // Writes the gallery to skin-buttons.png in the screenshot directory.
  quillon::testing::SaveAndCheckScreenshot(gallery, quillon::testing::ScreenshotDir() / "skin-buttons.png");
}

}  // namespace
}  // namespace quillon::skin
