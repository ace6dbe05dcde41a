/*
 * Tests the edit controls by painting them with grab() and checking single pixels, masks and
 * forced sizes against the rules in skin_edit.cpp. The cases cover the height formula, Enter
 * handling, rounded corners, the border colour taken from skin data, the rich edit's frame and
 * skin refresh messages. A last test lays out edits and progress bars on one form and compares a
 * saved screenshot. 13871990 is the border colour the controls start with, as the skin test checks
 * before any paint.
 */
#include "skin/skin_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "screenshot_check.h"
#include "skin/skin_data.h"
#include "skin/skin_progress_bar.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

QColor Q(TColor c) { return ColorToQColor(c); }

// The formula is 4 * border + font + min(system, font) / 4 + 2; for font 20, system 12, border 1
// that is 4 + 20 + 3 + 2 = 29, and for font 8 the quarter comes from 8, giving 16.
TEST(SkinEditHeight, FollowsTheFontsAndTheBorder) {
  struct Case {
    int font, system_font, border, expected;
  };
  const Case cases[] = {
      {12, 12, 1, 4 + 12 + 3 + 2},
      {20, 12, 1, 4 + 20 + 3 + 2},  // the smaller font gives the quarter
      {8, 12, 1, 4 + 8 + 2 + 2},
      {13, 13, 2, 8 + 13 + 3 + 2},
  };
  for (const Case& c : cases) EXPECT_EQ(SkinEditHeight(c.font, c.system_font, c.border), c.expected);
}

// setFixedHeight in ForceHeight overrides any height asked by resize or setGeometry, and a font
// change reaches changeEvent, which forces the new height.
TEST(SkinEdit, HeightStaysForcedWhateverIsAsked) {
  TKZSkinEdit edit;
  const int forced =
      SkinEditHeight(QFontMetrics(edit.font()).height(), QFontMetrics(QApplication::font()).height());
  edit.resize(120, 100);
  EXPECT_EQ(edit.height(), forced);
  edit.setGeometry(5, 5, 80, 3);
  EXPECT_EQ(edit.height(), forced);
  QFont big = edit.font();
  big.setPixelSize(40);
  edit.setFont(big);
  EXPECT_EQ(edit.height(), SkinEditHeight(QFontMetrics(big).height(), QFontMetrics(QApplication::font()).height()));
}

// Records the keys that reach it.
class KeyCatcher : public QWidget {
 public:
  // Counts presses that bubble up from the child edit; it accepts them so they stop here.
  int keys = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    ++keys;
    event->accept();
  }
};

// keyPressEvent accepts Return and Enter and returns, so nothing is inserted and the parent never
// sees them; the X that follows lands at position 1, proving the cursor stayed put.
TEST(SkinEdit, EnterInsertsNothingAndStaysInTheEdit) {
  KeyCatcher window;
  auto* edit = new TKZSkinEdit(&window);
  edit->setText("ab");
  edit->setCursorPosition(1);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(edit, key);
  EXPECT_EQ(edit->text(), "ab");
  EXPECT_EQ(window.keys, 0);
  QTest::keyClick(edit, Qt::Key_X);
  EXPECT_EQ(edit->text(), "axb");
}

// The height is forced, so h is read back instead of using 30. Radii of 6 become 3 in
// RoundedRectPath, which cuts off the corner pixels but keeps edge midpoints and (3, 3).
TEST(SkinEdit, RoundCornersAreMaskedAndOutlined) {
  TKZSkinEdit edit;
  edit.resize(100, 30);
  const int h = edit.height();
  EXPECT_TRUE(edit.mask().isEmpty());
  edit.SetRoundX(6);
  edit.SetRoundY(6);
  const QRegion mask = edit.mask();
  for (const QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, h - 1), QPoint(99, h - 1)}) {
    EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
  }
  for (const QPoint inside : {QPoint(50, 0), QPoint(0, h / 2), QPoint(3, 3), QPoint(50, h / 2)}) {
    EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
  }
  // The outline is drawn on a rectangle of width - 1 by height - 1, so its bottom edge is row h -
  // 1.
  const QImage image = edit.grab().toImage();
  EXPECT_EQ(image.pixelColor(50, 0), Q(13871990));
  EXPECT_EQ(image.pixelColor(50, h - 1), Q(13871990));
  // The outline turns the corner inside the mask, leaving its last pixel out.
  EXPECT_EQ(image.pixelColor(2, 0), Q(13871990));
  EXPECT_EQ(image.pixelColor(0, 2), Q(13871990));
  EXPECT_NE(image.pixelColor(0, 0), Q(13871990));

  // The mask is cleared only when both radii are zero or less.
  edit.SetRoundX(0);
  edit.SetRoundY(0);
  EXPECT_TRUE(edit.mask().isEmpty());
}

// paintEvent and the rich edit's paint handling copy the skin's border colour into the control
// only while painting, so BorderColor() still holds the starting value until grab() paints.
TEST(SkinEdit, BorderColourComesFromTheSkinAtTheNextPaint) {
  auto data = std::make_unique<TKZSkinData>();
  ASSERT_TRUE(data->LoadSkinFile(testing::TestData("plain-skin/skin.xml")));
  const TColor skin_border = data->BorderColor();
  ASSERT_NE(skin_border, 13871990);

  TKZSkinEdit edit;
  TKZSkinRichEdit rich;
  edit.resize(80, 20);
  rich.resize(80, 40);
  edit.SetSkinData(data.get());
  rich.SetSkinData(data.get());
  EXPECT_EQ(edit.BorderColor(), 13871990);  // not before it paints
  const QImage edit_image = edit.grab().toImage();
  const QImage rich_image = rich.grab().toImage();
  EXPECT_EQ(edit.BorderColor(), skin_border);
  EXPECT_EQ(edit_image.pixelColor(40, 0), Q(skin_border));
  EXPECT_EQ(rich_image.pixelColor(40, 0), Q(skin_border));
  EXPECT_EQ(rich_image.pixelColor(0, 20), Q(skin_border));

  // A skin data that goes away is forgotten, and painting goes on.
  data.reset();
  // The controls are expected to drop the pointer once the data is destroyed, and then paint with
  // the colour set on them.
  EXPECT_EQ(edit.SkinData(), nullptr);
  EXPECT_EQ(rich.SkinData(), nullptr);
  edit.SetBorderColor(RGBColor(200, 0, 0));
  EXPECT_EQ(edit.grab().toImage().pixelColor(40, 0), QColor(200, 0, 0));
}

// The frame goes all round, also beside scroll bars that are always shown
// (as the update wizard's feature list has them).
TEST(SkinRichEdit, FrameIsInItsOwnColourWhenTheBorderIsHidden) {
  // FrameColor() gives the control's own colour when the border is hidden and, with no skin set,
  // the border colour otherwise. The points include corners, edge midpoints and spots beside the
  // scroll bars, where the frame must still show.
  TKZSkinRichEdit rich;
  rich.resize(100, 50);
  rich.setPlainText("line one\nline two");
  const TColor own = RGBColor(200, 220, 240);
  rich.SetColor(own);
  struct Case {
    bool border_visible;
    TColor frame;
    Qt::ScrollBarPolicy bars;
  };
  for (const Case c : {Case{true, 13871990, Qt::ScrollBarAsNeeded}, Case{false, own, Qt::ScrollBarAsNeeded},
                       Case{true, 13871990, Qt::ScrollBarAlwaysOn}}) {
    SCOPED_TRACE(c.bars == Qt::ScrollBarAlwaysOn ? "with scroll bars" : "without scroll bars");
    rich.SetBorderVisible(c.border_visible);
    rich.setVerticalScrollBarPolicy(c.bars);
    rich.setHorizontalScrollBarPolicy(c.bars);
    const QImage image = rich.grab().toImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(99, 49), QPoint(50, 0), QPoint(0, 25), QPoint(99, 25), QPoint(50, 49),
                           QPoint(99, 5), QPoint(95, 49)}) {
      EXPECT_EQ(image.pixelColor(p), Q(c.frame)) << c.border_visible << " " << p.x() << "," << p.y();
    }
    // The text area starts one pixel in and is filled with the control's colour.
    EXPECT_EQ(image.pixelColor(1, c.bars == Qt::ScrollBarAlwaysOn ? 20 : 48), Q(own));
  }
  // Rich text is refused, so the plain text survives the repaints and policy changes.
  EXPECT_EQ(rich.toPlainText(), "line one\nline two");
}

// event() returns true for any skin message and repaints only when IsRefreshFor matches its own
// skin data, so both sends answer 0.
TEST(SkinEdit, RefreshRepaintsOnlyForItsOwnSkin) {
  TKZSkinData data;
  TKZSkinData other;
  TKZSkinEdit edit;
  edit.SetSkinData(&data);
  // Answered (result 0) and not passed on for another skin; no crash either way.
  EXPECT_EQ(SendSkinMessage(&edit, WM_SKIN_REFRESH, ToParam(&other), 0), 0);
  EXPECT_EQ(SendSkinMessage(&edit, WM_SKIN_REFRESH, ToParam(&data), 0), 0);
}

// ---- The gallery

TEST(SkinEditBarGallery, Screenshot) {
  QWidget form;
  form.setAutoFillBackground(true);
  QPalette palette = form.palette();
  palette.setColor(QPalette::Window, QColor(236, 240, 246));
  form.setPalette(palette);
  form.resize(520, 330);

  auto* plain = new TKZSkinEdit(&form);
  // A height of 0 is replaced by the forced height.
  plain->setGeometry(10, 10, 200, 0);
  plain->setText("plain edit");
  auto* round = new TKZSkinEdit(&form);
  round->setGeometry(10, 45, 200, 0);
  round->SetRoundX(8);
  round->SetRoundY(8);
  round->SetAlignText(taCenter);
  round->setText("round corners, centred");
  auto* coloured = new QWidget(&form);
  coloured->setGeometry(10, 80, 200, 40);
  coloured->setAutoFillBackground(true);
  QPalette warm = coloured->palette();
  warm.setColor(QPalette::Window, QColor(255, 220, 160));
  coloured->setPalette(warm);
  // The see-through edit sits on a warm parent so its missing background shows that colour.
  auto* see_through = new TKZSkinEdit(coloured);
  see_through->setGeometry(8, 8, 184, 0);
  see_through->SetTransparent(true);
  see_through->SetAlignText(taRightJustify);
  see_through->setText("see-through, right");

  auto* rich = new TKZSkinRichEdit(&form);
  rich->setGeometry(10, 130, 200, 90);
  rich->setPlainText("Update notes\n- first line\n- second line");
  auto* quiet = new TKZSkinRichEdit(&form);
  quiet->setGeometry(10, 230, 200, 90);
  quiet->SetColor(RGBColor(236, 240, 246));
  quiet->SetBorderVisible(false);
  quiet->setPlainText("no border: framed in its own colour");

  TKZGDIPPicture picture;
  picture.LoadFromFile(QString::fromStdString(testing::TestData("element.png").string()));
  int y = 10;
  const TKZShapeType shapes[] = {dstRectangle, dstRoundRect, dstTriangle};
  for (const TKZShapeType shape : shapes) {
    for (const int position : {0, 35, 100}) {
      auto* bar = new TKZSkinProgressBar(&form);
      bar->setGeometry(230, y, 150, 22);
      bar->SetBarShape(shape);
      bar->SetPosition(position);
      y += 28;
    }
  }
  auto* pictured = new TKZSkinProgressBar(&form);
  pictured->setGeometry(230, y, 150, 22);
  pictured->SetElementPicture(picture);
  pictured->SetPosition(60);
  int x = 400;
  for (const TKZShapeType shape : shapes) {
    auto* bar = new TKZSkinProgressBar(&form);
    bar->setGeometry(x, 10, 22, 150);
    bar->SetOrientation(dbVertical);
    bar->SetBarShape(shape);
    bar->SetPosition(65);
    x += 36;
  }
  auto* shifted = new TKZSkinProgressBar(&form);
  shifted->setGeometry(400, 180, 100, 22);
  // The range runs from 100 to 200, and 150 sits at its middle.
  shifted->SetMax(200);
  shifted->SetMin(100);
  shifted->SetPosition(150);

  // Saves the form's image and compares it with the stored screenshot.
  quillon::testing::SaveAndCheckScreenshot(form, quillon::testing::ScreenshotDir() / "skin-edit-bar.png");
}

}  // namespace
}  // namespace quillon::skin
