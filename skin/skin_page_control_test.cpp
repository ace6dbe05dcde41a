/*
 * Tests the skinned page control and its tab sheets, then renders a gallery of skinned panels,
 * button groups, images and page controls for a screenshot check. Each test builds a control, adds
 * sheets by giving them the control as parent, changes settings, and checks the results through
 * accessors or through pixel colours read from a grabbed image. The outline test checks pixels
 * against points computed by TabPaintRect and OutlinePoints from the geometry file, so changes
 * there show up here. The skin test feeds a loaded TKZSkinData and a form skin through
 * WM_SKIN_REFRESH before checking pictures and repaint messages.
 */
#include "skin/skin_page_control.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QResizeEvent>
#include <QPainter>

#include "screenshot_check.h"
#include "skin/skin_data.h"
#include "skin/skin_panel.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

// The outline colour the tests expect wherever a border is painted, held as a TColor and compared
// through Q.
constexpr TColor kBorder = 13871990;
// Converts a TColor to a QColor so it can be compared with pixels read from a grabbed QImage.
QColor Q(TColor c) { return ColorToQColor(c); }

// Builds the full test-data path of a picture under frame-skin/images as a QString for
// LoadFromFile.
QString Picture(const char* name) {
  return QString::fromStdString(testing::TestData((std::string("frame-skin/images/") + name).c_str()).string());
}

// The wizard's page stack: every tab hidden.
TEST(SkinPageControl, AllTabsHiddenIsAPageStack) {
  TKZSkinPageControl stack;
  stack.resize(200, 100);
  stack.SetColor(RGBColor(240, 240, 240));
  const TColor page_colours[] = {RGBColor(255, 0, 0), RGBColor(0, 0, 255), RGBColor(0, 160, 0)};
  std::vector<TKZSkinTabSheet*> pages;
  for (const TColor colour : page_colours) {
    auto* page = new TKZSkinTabSheet(&stack);
    page->SetTabVisible(false);
    page->SetColor(colour);
    page->SetCaption("never shown");
    pages.push_back(page);
  }
  // With every tab hidden, the first page added becomes active and TabIndex is -1. PageArea is the
  // client inside a 1-pixel frame, {1,1,199,99} for 200 by 100, and no scroller is created.
  EXPECT_EQ(stack.ActivePage(), pages[0]);
  EXPECT_EQ(stack.TabIndex(), -1);
  EXPECT_EQ(stack.PageArea(), (TRect{1, 1, 199, 99}));
  EXPECT_EQ(stack.Scroller(), nullptr);

  stack.SetBorderVisible(false);
  stack.SetActivePageIndex(1);
  EXPECT_TRUE(pages[0]->isHidden());
  EXPECT_FALSE(pages[1]->isHidden());
  // TRect keeps right and bottom edges, so {1,1,199,99} becomes a QRect at (1,1) that is 198 by
  // 98.
  EXPECT_EQ(pages[1]->geometry(), QRect(1, 1, 198, 98));
  QImage image = stack.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 0), QColor(240, 240, 240));  // no outline, no tab
  EXPECT_EQ(image.pixelColor(100, 0), QColor(240, 240, 240));
  EXPECT_EQ(image.pixelColor(1, 1), Q(page_colours[1]));
  EXPECT_EQ(image.pixelColor(198, 98), Q(page_colours[1]));

  stack.SetBorderVisible(true);  // the client rectangle outlined, nothing more
  image = stack.grab().toImage();
  // Top-left corner, top middle, bottom-right corner and left middle all lie on the outer ring of
  // the control.
  for (const QPoint p : {QPoint(0, 0), QPoint(100, 0), QPoint(199, 99), QPoint(0, 50)}) {
    EXPECT_EQ(image.pixelColor(p), Q(kBorder)) << p.x() << "," << p.y();
  }
  // One pixel in from the top edge the page shows, so the outline is a single pixel wide.
  EXPECT_EQ(image.pixelColor(100, 1), Q(page_colours[1]));

  // A page that goes away leaves the stack.
  delete pages[1];
  // Deleting the active page drops the count from 3 to 2, and the control falls back to pages[0]
  // and shows it.
  EXPECT_EQ(stack.PageCount(), 2);
  EXPECT_EQ(stack.ActivePage(), pages[0]);
  EXPECT_FALSE(pages[0]->isHidden());
}

TEST(SkinPageControl, OutlineAroundTheSelectedTabInEachPosition) {
  for (const TTabPosition position : {tpTop, tpBottom, tpLeft, tpRight}) {
    TKZSkinPageControl control;
    control.resize(200, 100);
    // A fixed tab width of 52 keeps item rectangles predictable; each position gets a fresh
    // control.
    control.SetTabWidth(52);
    auto* first = new TKZSkinTabSheet(&control);
    first->SetCaption("One");
    auto* second = new TKZSkinTabSheet(&control);
    second->SetCaption("Two");
    control.SetTabPosition(position);
    control.SetActivePage(second);
    ASSERT_EQ(control.TabIndex(), 1);
    const std::vector<TRect> items = control.TabItemRects();
    ASSERT_EQ(items.size(), 2u);
    // The selected tab is visible index 1 in a single row, so its painted rectangle is the item
    // grown one pixel toward the page.
    const TRect tab = TabPaintRect(items[1], 1, position, false);
    // The full client {0,0,200,100} is passed as the control rectangle, so some points land on the
    // exclusive edge at x 200 or y 100.
    const std::array<QPoint, 8> points = OutlinePoints(tab, control.PageArea(), {0, 0, 200, 100}, position);
    const QImage image = control.grab().toImage();
    // Every corner of the outline that the page does not cover is drawn.
    const QRect page = second->geometry();
    for (const QPoint p : points) {
      // Clamping to 199 and 99 moves edge points onto the last pixel inside the image.
      const QPoint inside(std::min(p.x(), 199), std::min(p.y(), 99));
      if (page.contains(inside)) continue;
      EXPECT_EQ(image.pixelColor(inside), Q(kBorder)) << position << " " << inside.x() << "," << inside.y();
    }
  }
}

TEST(SkinPageControl, AmpersandInACaptionShowsWhenAccelCharsAreOff) {
  // "A&B" without accelerator marks must look as "A&&B" does with them.
  struct Variant {
    const char* caption;
    bool accel;
  };
  // Each variant gets a 120 by 60 control with one tab. The result pairs the image of the tab row
  // above PageArea().Top with the first tab's width, so both the drawing and the measured width
  // are compared.
  auto strip = [](const Variant& v) {
    TKZSkinPageControl control;
    control.resize(120, 60);
    control.SetShowShowAccelChar(v.accel);
    auto* page = new TKZSkinTabSheet(&control);
    page->SetCaption(QString::fromUtf8(v.caption));
    const TRect item = control.TabItemRects()[0];
    return std::make_pair(control.grab().toImage().copy(0, 0, 120, control.PageArea().Top), RectWidth(item));
  };
  const auto literal = strip({"A&B", false});
  const auto doubled = strip({"A&&B", true});
  const auto marked = strip({"A&B", true});
  // With marks off, "A&B" draws its ampersand, which matches "A&&B" with marks on, where the
  // doubled ampersand stands for one.
  EXPECT_EQ(literal.second, doubled.second);
  EXPECT_EQ(literal.first, doubled.first);
  EXPECT_LT(marked.second, literal.second);  // "AB" is narrower
  EXPECT_NE(marked.first, literal.first);
}

TEST(SkinPageControl, ScrollerCountsTabsThatDoNotFit) {
  TKZSkinPageControl control;
  control.resize(150, 80);
  control.show();  // resizes reach a shown control at once
  control.SetTabWidth(52);
  std::vector<TKZSkinTabSheet*> pages;
  for (int i = 0; i < 5; ++i) {
    pages.push_back(new TKZSkinTabSheet(&control));
    pages.back()->SetCaption(QString("Tab %1").arg(i));
  }
  TKZSkinUpDown* scroller = control.Scroller();
  ASSERT_NE(scroller, nullptr);
  // The scroller appears once tabs lie past the room left beside it, and its Max counts those
  // tabs.
  EXPECT_EQ(scroller->Max(), 3);  // 156, 208 and 260 lie beyond 147
  EXPECT_EQ(scroller->Position(), 0);
  // The scroller is 40 wide, flush with the right edge at 150 minus 40, and as tall as the
  // 20-pixel tab row.
  EXPECT_EQ(scroller->geometry(), QRect(110, 0, 40, 20));

  scroller->SetPosition(2);  // two tabs scrolled out to the left
  EXPECT_EQ(control.FirstShownTab(), 2);
  EXPECT_EQ(scroller->Max(), 3);  // two on the left, one beside the scroller
  EXPECT_EQ(scroller->Position(), 2);
  // Scrolled by two 52-pixel tabs, tab 1 now ends at x 0, which counts it as scrolled out.
  EXPECT_EQ(control.TabItemRects()[1].Right, 0);

  // Choosing a page scrolled out brings it back, and the scroller follows.
  control.SetActivePage(pages[3]);
  // pages[3] is already in view, so nothing scrolls. pages[0] is scrolled out, so it becomes the
  // first shown tab and the scroller's position drops to 0.
  EXPECT_EQ(control.FirstShownTab(), 2);
  control.SetActivePage(pages[0]);
  EXPECT_EQ(control.FirstShownTab(), 0);
  EXPECT_EQ(scroller->Position(), 0);
  // At the bottom the scroller sits at the bottom; with room it goes.
  control.SetTabPosition(tpBottom);
  // At the bottom the scroller's top is the control height minus the 20-pixel row, 80 minus 20.
  EXPECT_EQ(control.Scroller()->y(), 60);
  control.resize(400, 80);
  // At 400 wide all five tabs fit, so the scroller is removed rather than kept at zero.
  EXPECT_EQ(control.Scroller(), nullptr);
}

TEST(SkinPageControl, ItemHeightFollowsDefaultAndTabHeight) {
  TKZSkinPageControl control;
  // With nothing set the item height is 20. A nonzero TabHeight overrides the default, 0 falls
  // back to it, and Loaded keeps that result.
  EXPECT_EQ(control.ItemHeight(), 20);
  control.SetDefaultItemHeight(26);
  EXPECT_EQ(control.ItemHeight(), 26);
  control.SetTabHeight(30);
  EXPECT_EQ(control.ItemHeight(), 30);
  control.SetTabHeight(0);  // none of its own: the default
  EXPECT_EQ(control.ItemHeight(), 26);
  control.Loaded();
  EXPECT_EQ(control.ItemHeight(), 26);
}

// Records the tab-repaint messages a sheet sends its children.
class RepaintCounter : public QWidget {
 public:
  using QWidget::QWidget;
  // Counts events whose type is the WM_SKIN_TAB_REPAINT message number.
  int repaints = 0;

 protected:
  // Passes every event on to QWidget after counting, so normal handling is unchanged.
  bool event(QEvent* event) override {
    if (event->type() == static_cast<QEvent::Type>(WM_SKIN_TAB_REPAINT)) ++repaints;
    return QWidget::event(event);
  }
};

// A widget that answers TSkinFormSource with whatever window skin the test assigns, null by
// default.
class FakeForm : public QWidget, public TSkinFormSource {
 public:
  const TDataFormSkinObject* CurrentFormSkin() const override { return skin; }
  const TDataFormSkinObject* skin = nullptr;
};

TEST(SkinPageControl, RefreshQueryAndTabRepaint) {
  TKZSkinData data;
  ASSERT_TRUE(data.LoadSkinFile(testing::TestData("plain-skin/skin.xml")));
  // The window skin holds one page-control element named "Pages", the same name given to
  // SetSkinIDName below, with normal, select and tab background pictures.
  auto window = std::make_unique<TDataFormSkinObject>("Wizard");
  auto element = std::make_unique<TDataSkinPageControl>("Pages");
  element->NormalPicture.LoadFromFile(Picture("btn-normal.png"));
  element->SelectPicture.LoadFromFile(Picture("btn-select.png"));
  element->TabBackgroundPicture.LoadFromFile(Picture("panel.png"));
  window->Elements.push_back(std::move(element));
  FakeForm form;
  form.skin = window.get();

  auto* control = new TKZSkinPageControl(&form);
  control->resize(200, 100);
  control->SetSkinIDName("Pages");
  auto* sheet = new TKZSkinTabSheet(control);
  auto* child = new RepaintCounter(sheet);
  // The control and sheet count as skin controls; a plain QWidget child does not.
  EXPECT_TRUE(IsSkinControl(control));
  EXPECT_TRUE(IsSkinControl(sheet));
  EXPECT_FALSE(IsSkinControl(child));

  control->SetSkinData(&data);
  // The refresh message carries the skin data and the form as its two parameters. Afterwards, tab
  // and sheet pictures come from the "Pages" element and the border colour comes from the skin
  // data.
  SendSkinMessage(control, WM_SKIN_REFRESH, ToParam(&data), ToParam<TSkinFormSource>(&form));
  EXPECT_FALSE(control->TabPictures().Normal().Empty());
  EXPECT_FALSE(control->TabPictures().Select().Empty());
  EXPECT_FALSE(control->TabSheetPicture().Empty());
  EXPECT_EQ(control->BorderColor(), data.BorderColor());

  const int before = child->repaints;
  sheet->resize(50, 50);
  // The form is never shown, so a resize event is delivered to the sheet by hand.
  QResizeEvent resized(QSize(50, 50), QSize(40, 40));
  QCoreApplication::sendEvent(sheet, &resized);
  EXPECT_GT(child->repaints, before);
  // Without skin data, the same resize event sends no tab-repaint messages to children.
  control->SetSkinData(nullptr);
  const int without_skin = child->repaints;
  QCoreApplication::sendEvent(sheet, &resized);
  EXPECT_EQ(child->repaints, without_skin);
}

// ---- The gallery

TEST(SkinPanelGallery, Screenshot) {
  // A light window colour makes transparent and uncovered areas visible in the screenshot.
  QWidget form;
  form.setAutoFillBackground(true);
  QPalette palette = form.palette();
  palette.setColor(QPalette::Window, QColor(236, 240, 246));
  form.setPalette(palette);
  form.resize(640, 420);

  TKZGDIPPicture normal, hover, down, select, panel_picture, logo, arrow;
  normal.LoadFromFile(Picture("btn-normal.png"));
  hover.LoadFromFile(Picture("btn-hover.png"));
  down.LoadFromFile(Picture("btn-down.png"));
  select.LoadFromFile(Picture("btn-select.png"));
  panel_picture.LoadFromFile(Picture("panel.png"));
  logo.LoadFromFile(Picture("logo.png"));
  arrow.LoadFromFile(Picture("small-normal.png"));

  // A button group too narrow for its five buttons: it scrolls.
  auto* group = new TKZSkinButtonGroup(&form);
  group->setGeometry(10, 10, 200, 40);
  group->SetBorderWidth(1);
  group->SetColor(RGBColor(250, 250, 252));
  group->SetKind(bpHorizontal);
  group->SetButtonWidth(40);
  group->SetButtonHeight(30);
  for (int i = 0; i < 5; ++i) {
    auto* button = new TKZSkinButton(group);
    button->SetCaption(QString("B%1").arg(i + 1));
    button->SetOrderIndex(i);
    button->Pictures().SetPicture(TKZButtonPictures::kNormal, &normal);
    button->Pictures().SetPicture(TKZButtonPictures::kHover, &hover);
  }
  // The group's up and down scroll buttons get the small arrow picture.
  for (TKZSkinButton* scroll : {group->UpButton(), group->DownButton()}) {
    scroll->Pictures().SetPicture(TKZButtonPictures::kNormal, &arrow);
  }
  // Child buttons are gathered before they are laid out.
  group->CollectButtons();
  group->LayOutButtons();

  // The wizard's button bar: a top line over the panel's colour.
  auto* bar = new TKZSkinPanel(&form);
  bar->setGeometry(10, 60, 200, 40);
  bar->SetBorderWidth(1);
  bar->SetBorderFrames(kSideTop);
  bar->SetColor(RGBColor(245, 245, 245));
  bar->SetCaption("button bar");
  auto* pictured = new TKZSkinPanel(&form);
  pictured->setGeometry(10, 110, 200, 50);
  pictured->SetBorderWidth(2);
  pictured->SetBackgroundPicture(panel_picture);
  pictured->SetCaption("picture, bottom right");
  pictured->SetAlignment(haRightJustify);
  pictured->SetVerticalAlignment(vaBottom);
  auto* see_through = new TKZSkinPanel(&form);
  see_through->setGeometry(10, 170, 200, 30);
  see_through->SetTransparent(true);
  see_through->SetCaption("see-through, left");
  see_through->SetAlignment(haLeftJustify);
  auto* image = new TKZSkinImage(&form);
  image->setGeometry(10, 210, 200, 60);
  image->SetPicture(logo);
  image->SetCenter(true);

  const TTabPosition positions[] = {tpTop, tpBottom, tpLeft, tpRight};
  const QRect places[] = {QRect(230, 10, 195, 130), QRect(435, 10, 195, 130), QRect(230, 150, 195, 130),
                          QRect(435, 150, 195, 130)};
  for (int k = 0; k < 4; ++k) {
    auto* control = new TKZSkinPageControl(&form);
    control->setGeometry(places[k]);
    control->SetTabPosition(positions[k]);
    // Top and left controls use picture tabs; bottom and right use drawn tabs.
    if (k % 2 == 0) {
      control->TabPictures().SetPicture(TKZButtonPictures::kNormal, &normal);
      control->TabPictures().SetPicture(TKZButtonPictures::kSelect, &select);
    }
    // "T&wo" puts an accelerator mark in each control's selected tab.
    const char* captions[] = {"One", "T&wo", "Six"};
    for (int i = 0; i < 3; ++i) {
      auto* page = new TKZSkinTabSheet(control);
      page->SetCaption(captions[i]);
      page->SetColor(RGBColor(255, 255, 255));
    }
    control->SetActivePageIndex(1);
  }
  // Too many tabs for the strip: the scroller shows.
  auto* crowded = new TKZSkinPageControl(&form);
  crowded->setGeometry(230, 290, 240, 120);
  for (int i = 0; i < 7; ++i) {
    auto* page = new TKZSkinTabSheet(crowded);
    page->SetCaption(QString("Page %1").arg(i + 1));
    page->SetColor(RGBColor(255, 255, 240));
  }
  // The wizard's stack: no tabs and no border.
  auto* stack = new TKZSkinPageControl(&form);
  stack->setGeometry(480, 290, 150, 120);
  stack->SetBorderVisible(false);
  for (int i = 0; i < 2; ++i) {
    auto* page = new TKZSkinTabSheet(stack);
    page->SetTabVisible(false);
    page->SetColor(RGBColor(220, 235, 220));
  }

  // Saves the form's image and compares it with the stored screenshot.
  quillon::testing::SaveAndCheckScreenshot(form, quillon::testing::ScreenshotDir() / "skin-panels-pages.png");
}

}  // namespace
}  // namespace quillon::skin
