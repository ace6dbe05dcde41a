/*
 * Drives the import dialog on screen against a scratch customer database with a Qt dispatcher. Its
 * message boxes are answered through WithModals, and the texts they show are checked. The memo
 * holds four lines with one number repeated and dedupe ticked, so a finished import writes three
 * customers. One test keeps the import blocked behind a held transaction so that it can close the
 * dialog mid-run.
 */
#include "app/customers/import_num_to_cust_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "core/db/data_module.h"
#include "customer_db_test_support.h"
#include "gui/qt_dispatcher.h"
#include "qt_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::PressFirst;
using testing::WithModals;

constexpr int kGroup = 1;

class ImportNumDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Group(kGroup, 0, "华东");
    dialog_ = std::make_unique<TfrmImportNumToCust>(db_.Data(), dispatcher_);
    dialog_->SetGroupID(kGroup);
    dialog_->lbImportToGroup->setText("将号码导入华东组");
    // 13800000001 appears twice, so with dedupe ticked three of the four lines are imported.
    dialog_->MemoNums->setPlainText("13800000001\n13800000002\n13800000001\n13900000003");
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }

  // Clicks "导入" and confirms.
  void StartImport() {
    QStringList seen;
    // PressFirst presses the first button of the confirmation, and seen collects the text of each
    // modal box shown.
    WithModals({PressFirst}, [&] { QTest::mouseClick(dialog_->btnOK, Qt::LeftButton); return true; }, &seen);
    EXPECT_EQ(seen, QStringList({kNumImportConfirm}));
  }

  testing::CustomerDb db_;
  QtDispatcher dispatcher_;
  std::unique_ptr<TfrmImportNumToCust> dialog_;
};

TEST_F(ImportNumDialogTest, FromTheConfirmationToTheCountMessage) {
  testing::SaveAndCheckScreenshot(*dialog_, testing::ScreenshotDir() / "import-numbers.png");
  EXPECT_TRUE(dialog_->ChkNoDup->isChecked()) << "ticked by default";
  EXPECT_FALSE(dialog_->ProBar->isVisible());

  QStringList seen;
  WithModals(
      {PressFirst, PressFirst},
      [&] {
        QTest::mouseClick(dialog_->btnOK, Qt::LeftButton);
        // The dialog hides when the worker's report reaches Finish; the wait is capped at five
        // seconds.
        return QTest::qWaitFor([&] { return !dialog_->isVisible(); }, 5000);
      },
      &seen);
  // The confirmation, then the count message with 3 for the three unique numbers.
  EXPECT_EQ(seen, QStringList({kNumImportConfirm, "资料导入完成,共导入3条客户信息!"}));
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_EQ(db_.Customers(kGroup).size(), 3u);
  // SetImporting(false) restored the wait cursor when the import ended.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
}

// The import waits for a lock that the test holds, so that it is still
// running when the dialog is asked to close.
TEST_F(ImportNumDialogTest, ClosingDuringAnImportAsksAndLetsTheImportEnd) {
  db::Connection blocker = db_.Data().OpenWorkerConnection();
  auto hold = std::make_unique<db::Transaction>(blocker);
  StartImport();
  // The held transaction keeps the worker blocked, so the import is still running here.
  ASSERT_TRUE(dialog_->Controller().Importing());
  EXPECT_TRUE(dialog_->ProBar->isVisible());
  EXPECT_FALSE(dialog_->btnOK->isEnabled());
  EXPECT_TRUE(dialog_->MemoNums->isReadOnly());
  testing::SaveAndCheckScreenshot(*dialog_, testing::ScreenshotDir() / "import-numbers-running.png");

  // The window's close button, then 取消: the dialog stays.
  QStringList captions;
  // Records the box's button captions, then presses the last one, "取消", so the leave is declined
  // and the dialog stays.
  auto press_cancel = [&](QWidget* w) {
    auto* box = dynamic_cast<TMessageDialog*>(w);
    ASSERT_NE(box, nullptr);
    for (QPushButton* b : box->Buttons()) captions << b->text();
    QTest::mouseClick(box->Buttons().back(), Qt::LeftButton);
  };
  QStringList seen;
  WithModals({press_cancel}, [&] { return dialog_->close(); }, &seen);
  EXPECT_EQ(seen, QStringList({kNumImportLeave}));
  EXPECT_EQ(captions, QStringList({"退出", "取消"})) << "preset 1";
  EXPECT_TRUE(dialog_->isVisible());

  // "关闭", then 退出: still open while the import runs.
  seen.clear();
  // The first button, "退出", only marks the wish to leave while the import runs; the dialog stays
  // until the import ends.
  WithModals({PressFirst}, [&] { QTest::mouseClick(dialog_->BtnCancel, Qt::LeftButton); return true; }, &seen);
  EXPECT_EQ(seen, QStringList({kNumImportLeave}));
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_TRUE(dialog_->Controller().Importing());

  // The import ends, reports, and closes the dialog with its result.
  seen.clear();
  // Committing releases the lock. The import then finishes and reports its count, and because it
  // succeeded Finish accepts the dialog.
  hold->Commit();
  WithModals({PressFirst}, [&] { return QTest::qWaitFor([&] { return !dialog_->isVisible(); }, 5000); }, &seen);
  EXPECT_EQ(seen, QStringList({"资料导入完成,共导入3条客户信息!"}));
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_EQ(db_.Customers(kGroup).size(), 3u);
}

TEST_F(ImportNumDialogTest, ClosingWhileIdleCancels) {
  // With no import running, closing asks nothing and rejects the dialog.
  QTest::mouseClick(dialog_->BtnCancel, Qt::LeftButton);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

}  // namespace
}  // namespace quillon
