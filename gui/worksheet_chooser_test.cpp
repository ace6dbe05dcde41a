/*
 * Checks the worksheet chooser's texts, combo settings and screenshot with three names, then
 * checks ChooseWorksheet's answer for each way of closing the modal: only OK yields an index.
 */
#include "gui/worksheet_chooser.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "modal_helper.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::ModalAs;
using testing::WithModal;

TEST(WorksheetChooser, ShowsTheNamesWithTheFirstChosen) {
  TfrmQuillonSheet form({"客户资料", "第二页", "Sheet3"});
  EXPECT_EQ(form.windowTitle(), "Excel分页选择");
  EXPECT_EQ(form.lblTitle->text(), "Quillon-Excel分页选择");
  EXPECT_EQ(form.lblPrompt->text(), "选择Excel分页：");
  EXPECT_EQ(form.cboSheet->count(), 3);
  EXPECT_EQ(form.cboSheet->currentText(), "客户资料");
  EXPECT_FALSE(form.cboSheet->isEditable());
  EXPECT_EQ(form.cboSheet->maxVisibleItems(), 20);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The form must already be exposed on screen, which the assertion above ensures, or the saved
  // picture would be blank.
  quillon::testing::SaveAndCheckScreenshot(form, quillon::testing::ScreenshotDir() / "worksheet-chooser.png");
}

TEST(WorksheetChooser, AnswerOfEachWayToClose) {
  // Each case pairs an action on the open chooser with the answer ChooseWorksheet should return
  // for it.
  struct Case {
    const char* name;
    std::function<void(TfrmQuillonSheet*)> act;
    std::optional<int> result;
  } cases[] = {
      {"OK on the first", [](TfrmQuillonSheet* f) { f->btnOK->click(); }, 0},
      {"OK on the second",
       [](TfrmQuillonSheet* f) {
         f->cboSheet->setCurrentIndex(1);
         // A Space key press on the button triggers it through the keyboard, as opposed to the
         // click() used by the first case.
         QTest::keyClick(f->btnOK, Qt::Key_Space);
       },
       1},
      {"Cancel", [](TfrmQuillonSheet* f) { f->btnCancel->click(); }, std::nullopt},
      {"its own close button", [](TfrmQuillonSheet* f) { f->btnClose->click(); }, std::nullopt},
      {"Escape", [](TfrmQuillonSheet* f) { QTest::keyClick(f, Qt::Key_Escape); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first lambda acts on the modal that WithModal passes in. The second opens a chooser with
    // two names, so index 1 means the second sheet.
    auto result = WithModal([&](QWidget* m) { c.act(ModalAs<TfrmQuillonSheet>(m)); },
                            [] { return ChooseWorksheet({"客户资料", "第二页"}); });
    EXPECT_EQ(result, c.result);
  }
}

}  // namespace
}  // namespace quillon
