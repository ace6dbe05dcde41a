/*
 * Drives the ID-card dialog against a real database holding one group with two customers, one with
 * an 18-digit ID number and one without. WithModals answers the dialog's message boxes.
 */
#include "app/customers/sms_cert_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "customer_db_test_support.h"
#include "gui/qt_dispatcher.h"
#include "qt_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::PressFirst;
using testing::WithModals;

class SmsCertDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Group(1, 0, "华北");
    TCustInfo info;
    info.GroupID = 1;
    info.CustName = "张三";
    info.PhoneNum = "13800000001";
    info.CustCertiID = "11010519491231002X";
    db_.Customer(info);
    info.CustName = "李四";
    info.CustCertiID = "";
    db_.Customer(info);
    dialog_ = std::make_unique<TfrmSmsCert>(db_.Data(), dispatcher_);
    dialog_->SetGroupID(1);
    // Set before show, because showEvent appends the record count to this text.
    dialog_->lblGrpName->setText("当前分组:华北");
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }

  testing::CustomerDb db_;
  QtDispatcher dispatcher_;
  std::unique_ptr<TfrmSmsCert> dialog_;
};

TEST_F(SmsCertDialogTest, ShowsTheCountAndClosesWithOkAfterTheAnalysis) {
  // Both customers of group 1 are counted, including the one without a number.
  EXPECT_EQ(dialog_->lblGrpName->text(), "当前分组:华北,记录数:2");
  for (QCheckBox* box : {dialog_->chkBirth, dialog_->chkSex, dialog_->chkAddress}) EXPECT_TRUE(box->isChecked());
  testing::SaveAndCheckScreenshot(*dialog_, testing::ScreenshotDir() / "id-card-analysis.png");

  // With birth unticked, only gender and region are analysed.
  dialog_->chkBirth->setChecked(false);
  QStringList seen;
  WithModals(
      {PressFirst},
      [&] {
        QTest::mouseClick(dialog_->btnCert, Qt::LeftButton);
        // On success the dialog closes itself through Finish(true), so the test waits until it is
        // hidden.
        return QTest::qWaitFor([&] { return !dialog_->isVisible(); }, 5000);
      },
      &seen);
  // Only the confirmation appears; a successful run shows no further message.
  EXPECT_EQ(seen, QStringList({kCertConfirm}));
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  db::Statement st = db_.Db().Prepare("select Cust_gender, Cust_birth from t_PhoneList where Cust_name = '张三'");
  ASSERT_TRUE(st.Step());
  // Gender comes from the ID number, while the birth column keeps its empty value.
  EXPECT_EQ(st.Text(0), "女");
  EXPECT_EQ(st.Text(1), "") << "the unticked box leaves the birth date";
}

TEST_F(SmsCertDialogTest, WithoutAnOptionItAsksForOne) {
  for (QCheckBox* box : {dialog_->chkBirth, dialog_->chkSex, dialog_->chkAddress}) box->setChecked(false);
  QStringList seen;
  WithModals({PressFirst}, [&] { QTest::mouseClick(dialog_->btnCert, Qt::LeftButton); return true; }, &seen);
  // With no box ticked, only the alert appears and no confirmation is asked.
  EXPECT_EQ(seen, QStringList({kCertNoOption}));
  EXPECT_TRUE(dialog_->isVisible());
  QTest::mouseClick(dialog_->btnCancel, Qt::LeftButton);
  // Cancel outside a run closes the dialog through Close, with a Rejected result.
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

}  // namespace
}  // namespace quillon
