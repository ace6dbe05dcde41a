// The crop editor's dialog on the offscreen platform, over the pictures of
// pages/testdata.
#include "pages/ui_edit_head_image.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "screenshot_check.h"

namespace quillon {
namespace {

// Test data paths are resolved from QUILLON_SOURCE_DIR, or from the working directory when that
// variable is unset.
QString Data(const char* relative) {
  const char* root = std::getenv("QUILLON_SOURCE_DIR");
  return QString::fromUtf8(root ? root : ".") + "/" + relative;
}

// Does `act` and waits until the step it starts is shown.
bool Step(Tfrm_UI_EditHeadImage& dialog, const std::function<void()>& act) {
  // The spy exists before act runs, so a StepDone emitted during act is still counted.
  QSignalSpy done(&dialog, &Tfrm_UI_EditHeadImage::StepDone);
  act();
  // StepDone comes from a queued call, so the wait runs the event loop for up to 20 seconds until
  // it arrives.
  return done.count() > 0 || done.wait(20000);
}

// The pixmap the preview label shows, for comparing with the cut-out.
QImage PreviewOf(const Tfrm_UI_EditHeadImage& dialog) { return dialog.PreviewImg->pixmap().toImage(); }

class EditHeadImageTest : public ::testing::Test {
 protected:
  // The dialog is shown and exposed before the load, so geometry and scroll bars are real; every
  // test starts from the 1000 x 800 picture.
  void SetUp() override {
    dialog_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
    ASSERT_TRUE(Step(dialog_, [&] { dialog_.LoadFile(Data("pages/testdata/crop-1000x800.jpg")); }));
  }
  Tfrm_UI_EditHeadImage dialog_;
};

TEST_F(EditHeadImageTest, ShowsThePictureScrolledToItsMiddleWithTheFrameOverItsCentre) {
  EXPECT_EQ(dialog_.windowTitle(), "图片编辑-crop-1000x800.jpg");
  // The view stays 383 x 298 because both scroll bars are always on.
  EXPECT_EQ(dialog_.ScrollBoxShow->viewport()->size(), QSize(383, 298));
  // The view is centred: (1000 - 383) / 2 = 308 and (800 - 298) / 2 = 251, with integer division.
  EXPECT_EQ(dialog_.ScrollBoxShow->horizontalScrollBar()->value(), 308);
  EXPECT_EQ(dialog_.ScrollBoxShow->verticalScrollBar()->value(), 251);
  EXPECT_EQ(dialog_.shpSel->geometry(), QRect(142, 99, 100, 100));
  EXPECT_EQ(dialog_.cboSize->currentText(), "100x100");
  // A frame narrower than the preview is shown as it is.
  EXPECT_EQ(PreviewOf(dialog_).convertToFormat(QImage::Format_RGB32), dialog_.CutOut());
  testing::SaveAndCheckScreenshot(dialog_, testing::ScreenshotDir() / "crop-editor.png");
}

TEST_F(EditHeadImageTest, DraggingAndScrollingKeepTheFramesPlaceInTheViewAndUpdateThePreview) {
  const QImage first = dialog_.CutOut();
  // Pressing at (10, 10) in the frame and moving to (40, 30) shifts the frame by (30, 20), from
  // (142, 99) to (172, 119).
  QTest::mousePress(dialog_.shpSel, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(dialog_.shpSel, QPoint(40, 30));
  QTest::mouseRelease(dialog_.shpSel, Qt::LeftButton, {}, QPoint(40, 30));
  EXPECT_EQ(dialog_.shpSel->geometry(), QRect(172, 119, 100, 100));
  const QImage dragged = dialog_.CutOut();
  EXPECT_NE(dragged, first);
  EXPECT_EQ(PreviewOf(dialog_).convertToFormat(QImage::Format_RGB32), dragged);

  // The picture moves under the frame; the frame stays where it was in the view.
  dialog_.ScrollBoxShow->horizontalScrollBar()->setValue(0);
  dialog_.ScrollBoxShow->verticalScrollBar()->setValue(0);
  EXPECT_EQ(dialog_.shpSel->geometry(), QRect(172, 119, 100, 100));
  EXPECT_EQ(dialog_.Crop().ScrollPosition(), QPoint(0, 0));
  EXPECT_NE(dialog_.CutOut(), dragged);
  EXPECT_EQ(PreviewOf(dialog_).convertToFormat(QImage::Format_RGB32), dialog_.CutOut());
  // Under the frame now: the red rectangle (60..360, 60..260).
  EXPECT_GT(qRed(dialog_.CutOut().pixel(50, 50)), 150);
  EXPECT_LT(qGreen(dialog_.CutOut().pixel(50, 50)), 80);

  // A frame larger than the preview is stretched over it.
  dialog_.cboSize->setCurrentIndex(4);
  // Index 4 is a 240 x 320 frame. It ends with its right and bottom edges on the view's: 383 - 240
  // = 143 and 298 - 320 = -22.
  EXPECT_EQ(dialog_.shpSel->geometry(), QRect(143, -22, 240, 320));
  EXPECT_EQ(dialog_.CutOut().size(), QSize(240, 320));
  // Stretched into the square preview, so the pixmap is 120 x 120 rather than 240 x 320.
  EXPECT_EQ(dialog_.PreviewImg->pixmap().size(), QSize(120, 120));
}

TEST_F(EditHeadImageTest, StepsRunOffTheWindowThreadAndBrowsingLoadsAnotherFile) {
  ASSERT_TRUE(Step(dialog_, [&] { QTest::mouseClick(dialog_.btnZoomOut, Qt::LeftButton); }));
  // One enlarge gives 1100 x 880, and the bar keeps the view centred at (1100 - 383) / 2 = 358.
  EXPECT_EQ(dialog_.Crop().Shown().size(), QSize(1100, 880));
  EXPECT_EQ(dialog_.ScrollBoxShow->horizontalScrollBar()->value(), 358);
  EXPECT_EQ(dialog_.showImg->size(), QSize(1100, 880));
  ASSERT_TRUE(Step(dialog_, [&] { QTest::mouseClick(dialog_.btnTurn, Qt::LeftButton); }));
  // Rotating swaps the two sides of the enlarged picture.
  EXPECT_EQ(dialog_.Crop().Shown().size(), QSize(880, 1100));
  ASSERT_TRUE(Step(dialog_, [&] { QTest::mouseClick(dialog_.btnOldImg, Qt::LeftButton); }));
  // Restoring the original undoes both the enlarge and the rotation.
  EXPECT_EQ(dialog_.Crop().Shown().size(), QSize(1000, 800));
  EXPECT_FALSE(dialog_.Busy());
  EXPECT_TRUE(dialog_.btnOK->isEnabled());

  // Replacing ChooseFile skips the file dialog, so the click loads a fixed picture.
  dialog_.ChooseFile = [](QWidget*) { return Data("pages/testdata/crop-50x50.png"); };
  ASSERT_TRUE(Step(dialog_, [&] { QTest::mouseClick(dialog_.btnInsertImg, Qt::LeftButton); }));
  EXPECT_EQ(dialog_.windowTitle(), "图片编辑-crop-50x50.png");
  EXPECT_EQ(dialog_.Crop().Shown().size(), QSize(50, 50));
  // A picture smaller than the view leaves the widget at the view's size, with nothing to scroll.
  EXPECT_EQ(dialog_.showImg->size(), QSize(383, 298));
  EXPECT_EQ(dialog_.ScrollBoxShow->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(dialog_.shpSel->geometry(), QRect(141, 99, 100, 100));
  // Choosing no file keeps the picture.
  dialog_.ChooseFile = [](QWidget*) { return QString(); };
  // No step starts, so no Step wait is needed, and the dialog is not busy right afterwards.
  QTest::mouseClick(dialog_.btnInsertImg, Qt::LeftButton);
  EXPECT_FALSE(dialog_.Busy());
  EXPECT_EQ(dialog_.Crop().Shown().size(), QSize(50, 50));
}

TEST(EditHeadImage, OkGivesOneWithTheCutOutAndCancelOrClosingGivesTwo) {
  struct Case {
    const char* name;
    std::function<void(Tfrm_UI_EditHeadImage&)> press;
    int result;
  };
  // Escape and closing the window both end the dialog with the same 2 that Cancel gives.
  const Case cases[] = {
      {"确  定", [](Tfrm_UI_EditHeadImage& d) { QTest::mouseClick(d.btnOK, Qt::LeftButton); }, 1},
      {"取 消", [](Tfrm_UI_EditHeadImage& d) { QTest::mouseClick(d.btnCancel, Qt::LeftButton); }, 2},
      {"Escape", [](Tfrm_UI_EditHeadImage& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
      {"the window's close", [](Tfrm_UI_EditHeadImage& d) { d.close(); }, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Tfrm_UI_EditHeadImage dialog;
    dialog.LoadFile(Data("pages/testdata/crop-50x50.png"));
    // Pressed once the picture is shown, as a user would.
    QTimer press;
    // exec blocks the test, so this timer polls every 5 ms inside exec's event loop and presses
    // once the dialog is visible and the load step has finished.
    press.setInterval(5);
    QObject::connect(&press, &QTimer::timeout, [&] {
      if (!dialog.isVisible() || dialog.Busy()) return;
      press.stop();
      k.press(dialog);
    });
    press.start();
    EXPECT_EQ(dialog.exec(), k.result);
    const QImage cut = dialog.CutOut();
    // However the dialog ends, the cut-out is the full 100 x 100 frame. The 50 x 50 picture does
    // not reach the frame's corner, so that pixel is the crop background.
    EXPECT_EQ(cut.size(), QSize(100, 100));
    EXPECT_EQ(cut.pixel(0, 0), kCropBackground);
  }
}

}  // namespace
}  // namespace quillon
