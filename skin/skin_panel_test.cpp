/*
 * Tests for the skinned panel, image and button group. Painting is checked pixel by pixel, either
 * through PaintPanel into an image or by grabbing real widgets. Refresh handling is checked by
 * sending skin messages that carry skin data and a form. The shared picture is loaded once from
 * test data, and a fake form supplies the window skin that controls look up on refresh. The
 * button-group tests use three child buttons with order indexes 0 to 2, parked outside the group,
 * and check where the layout puts or hides them.
 */
#include "skin/skin_panel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "skin/skin_data.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

// The border colour a panel has when no skin or setter has changed it; rendered border pixels are
// compared with it.
constexpr TColor kBorder = 13871990;
// The colour that the loaded test picture renders as.
const QColor kGreen(0x20, 0xC0, 0x40);

QColor Q(TColor c) { return ColorToQColor(c); }

// Loaded on first use and shared by every test in the file.
TKZGDIPPicture& GreenPicture() {
  static TKZGDIPPicture picture;
  if (picture.Empty()) picture.LoadFromFile(QString::fromStdString(testing::TestData("element.png").string()));
  return picture;
}

// Paints directly into an RGB image filled with `under`, so any pixel the panel leaves unpainted
// shows that colour.
QImage Render(TKZSkinCustomPanel& panel, const QColor& under = Qt::black) {
  QImage image(panel.size(), QImage::Format_RGB32);
  image.fill(under);
  QPainter painter(&image);
  panel.PaintPanel(painter);
  return image;
}

TEST(SkinPanel, TopBorderOnlyAboveColourOrPicture) {
  TKZSkinPanel panel;
  panel.resize(100, 30);
  panel.SetBorderWidth(1);
  panel.SetBorderFrames(kSideTop);
  panel.SetColor(RGBColor(250, 250, 250));
  QImage image = Render(panel);
  // With a one-pixel top border the whole first row is border colour, and every other row is the
  // fill, so the content starts at y 1.
  for (int x : {0, 50, 99}) EXPECT_EQ(image.pixelColor(x, 0), Q(kBorder)) << x;
  for (const QPoint p : {QPoint(0, 1), QPoint(0, 29), QPoint(99, 15), QPoint(50, 29)}) {
    EXPECT_EQ(image.pixelColor(p), QColor(250, 250, 250)) << p.x() << "," << p.y();
  }

  // A background picture replaces the colour fill but leaves the border as it was.
  panel.SetBackgroundPicture(GreenPicture());
  image = Render(panel);
  EXPECT_EQ(image.pixelColor(50, 0), Q(kBorder));
  for (const QPoint p : {QPoint(0, 1), QPoint(99, 29), QPoint(50, 15)}) EXPECT_EQ(image.pixelColor(p), kGreen);

  // All four sides, two pixels wide: the content shrinks by two on each.
  panel.SetBorderFrames(kSideLeft | kSideTop | kSideRight | kSideBottom);
  panel.SetBorderWidth(2);
  image = Render(panel);
  // Columns 0, 1, 98 and 99 and rows 1 and 28 are border. The picture then covers (2, 2) to (97,
  // 27).
  for (const QPoint p : {QPoint(0, 15), QPoint(1, 15), QPoint(98, 15), QPoint(99, 15), QPoint(50, 1), QPoint(50, 28)}) {
    EXPECT_EQ(image.pixelColor(p), Q(kBorder)) << p.x() << "," << p.y();
  }
  EXPECT_EQ(image.pixelColor(2, 2), kGreen);
  EXPECT_EQ(image.pixelColor(97, 27), kGreen);
}

TEST(SkinPanel, TransparentPanelDrawsOnlyItsCaption) {
  QWidget parent;
  parent.resize(120, 40);
  parent.setAutoFillBackground(true);
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, QColor(200, 40, 40));
  parent.setPalette(palette);
  // The panel sits at (10, 5) in the parent, so its corners in the grabbed image are (10, 5) and
  // (109, 34).
  auto* panel = new TKZSkinPanel(&parent);
  panel->setGeometry(10, 5, 100, 30);
  panel->SetBorderWidth(1);
  panel->SetColor(RGBColor(250, 250, 250));
  panel->SetTransparent(true);
  panel->SetCaption("Caption");
  QPalette text = panel->palette();
  text.setColor(QPalette::WindowText, Qt::black);
  panel->setPalette(text);

  // grab paints the real widget tree, so the parent's auto-filled palette colour lies under the
  // panel.
  const QImage image = parent.grab().toImage();
  // No border and no fill: the parent's colour at the edges and corners.
  for (const QPoint p : {QPoint(10, 5), QPoint(109, 34), QPoint(12, 20), QPoint(105, 8)}) {
    EXPECT_EQ(image.pixelColor(p), QColor(200, 40, 40)) << p.x() << "," << p.y();
  }
  // Counts dark pixels inside the panel's area. A red value below 100 cannot come from the
  // parent's red of 200, so these pixels are caption text.
  int dark = 0;
  for (int y = 5; y < 35; ++y) {
    for (int x = 10; x < 110; ++x) dark += image.pixelColor(x, y).red() < 100;
  }
  EXPECT_GT(dark, 20);  // the caption, drawn over the parent

  // Back to opaque: the default border appears at the panel's corner and the colour fills the
  // inside.
  panel->SetTransparent(false);
  const QImage opaque = parent.grab().toImage();
  EXPECT_EQ(opaque.pixelColor(10, 5), Q(kBorder));
  EXPECT_EQ(opaque.pixelColor(12, 20), QColor(250, 250, 250));
}

// A form that wears a window skin, as a skinned form tells its controls.
class FakeForm : public QWidget, public TSkinFormSource {
 public:
  // Returns whatever skin the test stores; the refresh reaches it through the form passed in
  // LParam.
  const TDataFormSkinObject* CurrentFormSkin() const override { return skin; }
  TDataFormSkinObject* skin = nullptr;
};

TEST(SkinPanel, RefreshTakesTheElementsOfTheFormsWindowSkin) {
  TKZSkinData data;
  auto window = std::make_unique<TDataFormSkinObject>("NormalWindow");
  auto panel_element = std::make_unique<TDataSkinPanel>("ButtonBar");
  panel_element->BorderColor = RGBColor(0, 0, 200);
  panel_element->BackgroundPicture.Assign(&GreenPicture());
  auto picture_element = std::make_unique<TDataPictureSkinObject>("Side");
  picture_element->Picture.Assign(&GreenPicture());
  window->Elements.push_back(std::move(panel_element));
  window->Elements.push_back(std::move(picture_element));
  FakeForm form;
  form.skin = window.get();
  data.AddFormSkin(std::move(window));

  auto* panel = new TKZSkinPanel(&form);
  panel->SetSkinIDName("buttonbar");  // ids compare ignoring case
  auto* image = new TKZSkinImage(panel);
  image->SetSkinIDName("Side");
  auto* stranger = new TKZSkinImage(panel);  // no skin data: left alone
  stranger->SetSkinIDName("Side");

  // Without its skin data set, a control ignores the refresh.
  SendSkinMessage(panel, WM_SKIN_REFRESH, ToParam(&data), ToParam<TSkinFormSource>(&form));
  EXPECT_EQ(panel->BorderColor(), kBorder);

  panel->SetSkinData(&data);
  image->SetSkinData(&data);
  // Another skin's refresh, or one that names no form, changes nothing.
  TKZSkinData other;
  // A refresh for other skin data fails IsRefreshFor, and one with LParam 0 is dropped before any
  // lookup.
  SendSkinMessage(panel, WM_SKIN_REFRESH, ToParam(&other), ToParam<TSkinFormSource>(&form));
  SendSkinMessage(panel, WM_SKIN_REFRESH, ToParam(&data), 0);
  EXPECT_EQ(panel->BorderColor(), kBorder);
  EXPECT_TRUE(image->Picture().Empty());

  // With both conditions met, the panel takes its element's colour and picture and passes the
  // message on, so the image finds Side too. stranger has no skin data and stays empty.
  SendSkinMessage(panel, WM_SKIN_REFRESH, ToParam(&data), ToParam<TSkinFormSource>(&form));
  EXPECT_EQ(panel->BorderColor(), RGBColor(0, 0, 200));
  EXPECT_FALSE(panel->BackgroundPicture().Empty());
  EXPECT_FALSE(image->Picture().Empty());  // passed on to the children
  EXPECT_TRUE(stranger->Picture().Empty());

  // The image draws its 8 by 4 picture at its own size, so in an 8 by 4 widget the middle pixel is
  // green.
  image->resize(8, 4);
  EXPECT_EQ(image->grab().toImage().pixelColor(4, 2), kGreen);
}

TEST(SkinImage, DrawsAtItsSizeCentredOrStretched) {
  TKZSkinImage image;
  image.resize(20, 12);
  image.SetPicture(GreenPicture());  // 8 x 4
  struct Case {
    bool stretch, center;
    QPoint green, not_green;
  };
  // Unstretched and uncentred, the picture covers (0, 0) to (7, 3). Centred in 20 by 12 it starts
  // at (6, 4), so (5, 3) lies outside. Stretched, it reaches the far corner (19, 11).
  const Case cases[] = {
      {false, false, QPoint(7, 3), QPoint(8, 4)},
      {false, true, QPoint(6, 4), QPoint(5, 3)},
      {true, false, QPoint(19, 11), QPoint(-1, -1)},
  };
  for (const Case& c : cases) {
    image.SetStretch(c.stretch);
    image.SetCenter(c.center);
    QImage shot(image.size(), QImage::Format_RGB32);
    shot.fill(Qt::black);
    // Rendering with only DrawChildren skips the widget background, so the black fill shows
    // wherever the picture is not.
    image.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(shot.pixelColor(c.green), kGreen) << c.stretch << c.center;
    // A negative x marks a case with no pixel expected outside the picture.
    if (c.not_green.x() >= 0) {
      EXPECT_NE(shot.pixelColor(c.not_green), kGreen) << c.stretch << c.center;
    }
  }
}

}  // namespace
}  // namespace quillon::skin

namespace quillon::skin {
namespace {

struct GroupFixture {
  // The buttons start at (200, 200), outside the group, so a test can tell whether the layout
  // moved them.
  explicit GroupFixture(int width = 120) {
    group.resize(width, 36);
    for (int i = 0; i < 3; ++i) {
      auto* button = new TKZSkinButton(&group);
      button->SetOrderIndex(i);
      button->setGeometry(200, 200, 10, 10);
      buttons.push_back(button);
    }
  }
  // One entry per button in creation order, true when the button is not hidden.
  std::vector<bool> Shown() const {
    std::vector<bool> shown;
    for (const TKZSkinButton* button : buttons) shown.push_back(!button->isHidden());
    return shown;
  }
  TKZSkinButtonGroup group;
  std::vector<TKZSkinButton*> buttons;
};

TEST(SkinButtonGroup, RowScrollsWithItsDownButton) {
  GroupFixture f;
  f.group.SetKind(bpHorizontal);
  f.group.SetButtonWidth(32);
  f.group.SetButtonHeight(32);
  // Called directly so the test need not run the event loop for the queued calls.
  f.group.CollectButtons();
  f.group.LayOutButtons();
  EXPECT_EQ(f.group.Buttons(), f.buttons);
  // The row shows the first two buttons, the second at x 33, and puts the scroll pair at x 106,
  // one above the other.
  EXPECT_EQ(f.Shown(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(f.buttons[1]->geometry(), QRect(33, 2, 32, 32));
  TKZSkinButton* up = f.group.UpButton();
  TKZSkinButton* down = f.group.DownButton();
  EXPECT_FALSE(up->isHidden());
  EXPECT_EQ(up->geometry(), QRect(106, 1, 13, 13));
  EXPECT_EQ(down->geometry(), QRect(106, 15, 13, 13));

  // A down click moves the start by one button: button 0 hides and button 1 takes the first place
  // at x 0.
  down->Click();
  EXPECT_EQ(f.Shown(), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(f.buttons[1]->geometry(), QRect(0, 2, 32, 32));
  // The layout's hidden button is still one of the group's.
  f.group.CollectButtons();
  EXPECT_EQ(f.group.Buttons().size(), 3u);
  up->Click();
  EXPECT_EQ(f.Shown(), (std::vector<bool>{true, true, false}));

  // The scroll buttons as they are made.
  EXPECT_EQ(up->objectName(), "UpBtn");
  EXPECT_EQ(up->SkinIDName(), "UpButton");
  EXPECT_EQ(up->toolTip(), QStringLiteral("向前一个"));
  EXPECT_EQ(down->objectName(), "DownBtn");
  EXPECT_EQ(down->SkinIDName(), "DownButton");
  EXPECT_EQ(down->toolTip(), QStringLiteral("向下一个"));
}

TEST(SkinButtonGroup, WithoutAKindNothingMoves) {
  GroupFixture f;
  // A new group has kind bpNone, so the layout neither moves the buttons nor shows scrolling, and
  // the group keeps its constructor size.
  EXPECT_EQ(f.group.Kind(), bpNone);
  EXPECT_EQ(f.group.size(), QSize(120, 36));
  f.group.CollectButtons();
  f.group.LayOutButtons();
  for (const TKZSkinButton* button : f.buttons) EXPECT_EQ(button->geometry(), QRect(200, 200, 10, 10));
  EXPECT_TRUE(f.group.UpButton()->isHidden());
}

TEST(SkinButtonGroup, ColumnsTakePlainButtonsAndAlignmentFollowsTheKind) {
  // A 40 by 200 column with 24-square buttons. The first button is a drop-down, so the conversion
  // to a plain button can be seen.
  GroupFixture f(40);
  f.group.resize(40, 200);
  f.buttons[0]->SetButtonStyle(TKZButtonStyle::dbsDropDown);
  f.group.SetKind(bpHorizontal);
  f.group.SetButtonAlign(bpTop);
  f.group.SetButtonAlign(bpLeft);  // no left in a row
  EXPECT_EQ(f.group.ButtonAlign(), bpTop);
  f.group.SetKind(bpVertical);  // top becomes left
  EXPECT_EQ(f.group.ButtonAlign(), bpLeft);
  f.group.SetButtonWidth(24);
  f.group.SetButtonHeight(24);
  f.group.LayOutButtons();
  EXPECT_EQ(f.buttons[0]->ButtonStyle(), TKZButtonStyle::dbsButton);
  // All three buttons are placed, the third at y 50, and the scroll buttons stay hidden.
  EXPECT_EQ(f.buttons[2]->geometry(), QRect(0, 50, 24, 24));
  EXPECT_TRUE(f.group.UpButton()->isHidden());
}

// A button made by a skin comes with its group's element.
TEST(SkinButtonGroup, RefreshTakesTheGroupsElement) {
  TKZSkinData data;
  auto window = std::make_unique<TDataFormSkinObject>("NormalWindow");
  auto element = std::make_unique<TDataSkinButtonGroup>("Tools");
  element->BorderColor = RGBColor(10, 20, 30);
  auto button_element = std::make_unique<TDataButtonSkinObject>("Go");
  button_element->NormalPicture.Assign(&GreenPicture());
  element->Buttons.push_back(std::move(button_element));
  window->Elements.push_back(std::move(element));
  FakeForm form;
  form.skin = window.get();

  auto* group = new TKZSkinButtonGroup(&form);
  group->SetSkinIDName("Tools");
  group->SetSkinData(&data);
  auto* button = new TKZSkinButton(group);
  button->SetSkinIDName("Go");
  button->SetSkinData(&data);
  // The group applies its own element and passes the message to its children, where the button
  // finds its element among the group's buttons. SetSkinData on the group has also reached the
  // scroll buttons.
  SendSkinMessage(group, WM_SKIN_REFRESH, ToParam(&data), ToParam<TSkinFormSource>(&form));
  EXPECT_EQ(group->BorderColor(), RGBColor(10, 20, 30));
  EXPECT_FALSE(button->Pictures().Normal().Empty());
  EXPECT_EQ(group->UpButton()->SkinData(), &data);
  EXPECT_EQ(group->Buttons(), std::vector<TKZSkinButton*>{button});
}

}  // namespace
}  // namespace quillon::skin
