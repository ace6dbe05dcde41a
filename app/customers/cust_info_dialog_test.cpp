/*
 * Drives the customer card through real widgets with QTest on a test customer database. The
 * fixture creates group 3 with one fully filled customer, record 1, plus a one-row mobile segment
 * table. Open() builds a card in add, edit or view mode and waits until it is the active window.
 * Message and input boxes are answered through WithModals, one handler per modal in the order they
 * appear, and its optional list collects what the boxes showed, so a test can assert the exact
 * message a save or exit produced.
 */
#include "app/customers/cust_info_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "core/config/app_context.h"
#include "core/db/user_files.h"
#include "customer_db_test_support.h"
#include "gui/input_box.h"
#include "qt_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::PressFirst;
using testing::WithModals;

class CustInfoDialogTest : public ::testing::Test {
 protected:
  // The customer's birthday, gender and ID number agree, so the view test can check the loaded
  // date and gender directly.
  void SetUp() override {
    db_.Group(3, 0, "客户");
    TCustInfo info;
    info.GroupID = 3;
    info.CustName = "张三";
    info.PhoneNum = "13800138000";
    info.CustAddr = "北京市海淀区中关村大街1号";
    info.CustTel = "010-62345678";
    info.CustComp = "北京某某科技有限公司";
    info.CustCertiID = "11010519491231002X";
    info.CustGender = "女";
    info.CustBirth = "1949-12-31";
    info.CustHomeAdd = "北京市朝阳区";
    info.CustEMail = "zhang@example.com";
    info.CustRemark = "老客户，每月联系一次";
    info.FieldValue1 = "VIP";
    db_.Customer(info);
    {
      // The segment table is written through its own connection, closed at the end of the block,
      // before the program opens data.db as its segment database; its single row covers the prefix
      // of the test mobile number.
      db::Connection sect = db::Connection::Open(db_.Data().ProgramFolder() + "data.db");
      sect.ExecScript(
          "CREATE TABLE t_MobileCode (MobileStart varchar PRIMARY KEY, Province varchar, City varchar,"
          " PhoneType varchar, MobileEnd varchar);"
          "INSERT INTO t_MobileCode VALUES ('1380013', '北京', '北京', '移动', '1380013');");
    }
    ASSERT_TRUE(db_.Data().OpenDatabase(db_.Data().ASQLite3DBSect(), "data.db", true));
  }

  // Non-add modes load record 1 and pass its name and number as the opened values; OnSaved counts
  // completed saves in saved_. The window must be active before the tests rely on focus.
  std::unique_ptr<TFrmCustInfo> Open(TCardMode mode) {
    TCustInfoSetup setup;
    setup.Mode = mode;
    setup.GroupID = 3;
    if (mode != TCardMode::kAdd) {
      EXPECT_TRUE(LoadCustInfo(db_.Db(), 1, setup.Info));
      setup.OpenedName = setup.Info.CustName;
      setup.OpenedNumber = setup.Info.PhoneNum;
      setup.Caption = mode == TCardMode::kView ? "查看客户信息" : "修改客户信息";
    } else {
      setup.Caption = "新增客户信息";
    }
    setup.OnSaved = [this] { ++saved_; };
    auto card = std::make_unique<TFrmCustInfo>(db_.Data(), labels_, TOperatorPrefixes::Defaults(), setup);
    card->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(card.get()));
    return card;
  }

  testing::CustomerDb db_;
  Shared<TFieldLabels> labels_;
  int saved_ = 0;
};

// The view card shows the area because showEvent runs MobileExit for the loaded number.
TEST_F(CustInfoDialogTest, ScreenshotsOfBothTabsAndOfViewMode) {
  auto add = Open(TCardMode::kAdd);
  EXPECT_EQ(add->windowTitle(), "新增客户信息");
  EXPECT_EQ(add->lbID->text(), "");
  EXPECT_EQ(add->focusWidget(), add->EdtCustName);
  add->EdtCustName->insert("李四");
  QTest::keyClicks(add->Edtmobile, "13800138000");
  add->MobileExit();
  testing::SaveAndCheckScreenshot(*add, testing::ScreenshotDir() / "customer-card-add.png");
  add->tabs->setCurrentIndex(1);
  testing::SaveAndCheckScreenshot(*add, testing::ScreenshotDir() / "customer-card-extra.png");

  auto view = Open(TCardMode::kView);
  EXPECT_EQ(view->lbNoArea->text(), "北京.北京.移动") << "shown with a number the segment table knows";
  EXPECT_EQ(view->edtYear->text() + view->edtMonth->text() + view->edtDay->text(), "19491231");
  EXPECT_EQ(view->cbbSex->currentIndex(), 1);
  testing::SaveAndCheckScreenshot(*view, testing::ScreenshotDir() / "customer-card-view.png");
}

// A step whose target equals its source checks that Enter stays put: the year and day editors and
// the last free field.
TEST_F(CustInfoDialogTest, EnterMovesAlongTheEditors) {
  auto card = Open(TCardMode::kAdd);
  struct Step {
    QWidget* from;
    QWidget* to;  // the same widget: Enter stays
  } steps[] = {
      {card->EdtCustName, card->Edtmobile},     {card->Edtmobile, card->EdtAddress},
      {card->EdtAddress, card->EdtTelphone},    {card->EdtTelphone, card->EdtCompany},
      {card->EdtCompany, card->EdtNO},          {card->cbbSex, card->edtYear},
      {card->edtYear, card->edtYear},           {card->edtDay, card->edtDay},
      {card->EdtHomeAddress, card->Edtemail},   {card->Edtemail, card->Memo1},
      {card->edtCustom[0], card->edtCustom[1]}, {card->edtCustom[3], card->edtCustom[4]},
      {card->edtCustom[4], card->edtCustom[4]},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.from->objectName().toStdString());
    // Free-field editors live on the second tab, and a widget on a hidden tab cannot take focus.
    card->tabs->setCurrentIndex(s.from->objectName().startsWith("edtCustom") ? 1 : 0);
    s.from->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.from->hasFocus(); }, 1000));
    QTest::keyClick(s.from, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), s.to) << QApplication::focusWidget()->objectName().toStdString();
  }
  // Enter in the remark is a line break.
  card->Memo1->setFocus();
  QTest::keyClicks(card->Memo1, "a");
  QTest::keyClick(card->Memo1, Qt::Key_Return);
  EXPECT_EQ(card->Memo1->toPlainText(), "a\n");
}

TEST_F(CustInfoDialogTest, ViewModeIsReadOnlyAndRenamesNoLabel) {
  auto card = Open(TCardMode::kView);
  for (QLineEdit* edit : card->findChildren<QLineEdit*>()) {
    EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
  }
  EXPECT_TRUE(card->Memo1->isReadOnly());
  EXPECT_FALSE(card->cbbSex->isEnabled());
  for (QWidget* w : std::initializer_list<QWidget*>{card->chkClose, card->btnRestore, card->btnSave, card->lbEdit,
                                                    card->ChkAuto, card->lbID}) {
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
  }
  EXPECT_TRUE(card->btnClose->isVisible());
  card->tabs->setCurrentIndex(1);
  // The watchdog records any modal still open after 300 ms; waiting 400 ms gives a rename box time
  // to appear if the click opened one.
  testing::ModalWatchdog watchdog(300);
  QTest::mouseClick(card->lbCustom[0], Qt::LeftButton);
  QTest::qWait(400);
  EXPECT_TRUE(watchdog.LeftOpen().isEmpty()) << "no rename box in view mode";
  // An ID-card number that fails the check gives no message here either.
  card->EdtNO->setText("110105491231002");
  card->CertIdExit();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  QTest::mouseClick(card->btnClose, Qt::LeftButton);
  EXPECT_EQ(card->result(), QDialog::Rejected);
}

// With no name the name error comes first; with a name but no mobile the mobile error follows.
// Either way the card returns to the basic tab, focuses the editor at fault and stays open.
TEST_F(CustInfoDialogTest, ANameOrNumberErrorBringsTheFirstTabForward) {
  auto card = Open(TCardMode::kAdd);
  for (const char* name : {"", "王五"}) {
    card->EdtCustName->setText(name);
    card->tabs->setCurrentIndex(1);
    QStringList seen;
    WithModals({PressFirst}, [&] { QTest::mouseClick(card->btnSave, Qt::LeftButton); return true; }, &seen);
    EXPECT_EQ(seen, QStringList({*name ? kCardMobileMissing : kCardNameMissing}));
    EXPECT_EQ(card->tabs->currentIndex(), 0);
    EXPECT_EQ(card->focusWidget(), *name ? card->Edtmobile : card->EdtCustName);
  }
  EXPECT_TRUE(card->isVisible());
}

// The first half expects gender, birthday and home address filled from a valid 18-character number
// once focus leaves EdtNO; the wait covers the queued CertIdExit.
TEST_F(CustInfoDialogTest, TheIdCardNumberFillsTheCardWhenTheEditorIsLeft) {
  auto card = Open(TCardMode::kAdd);
  card->EdtNO->setFocus();
  QTest::keyClicks(card->EdtNO, "11010519491231002X");
  card->EdtHomeAddress->clear();
  card->Edtemail->setFocus();  // leaves the ID-card editor
  ASSERT_TRUE(QTest::qWaitFor([&] { return !card->EdtHomeAddress->text().isEmpty(); }, 1000));
  EXPECT_EQ(card->cbbSex->currentText(), "女");
  EXPECT_EQ(card->edtYear->text() + "-" + card->edtMonth->text() + "-" + card->edtDay->text(), "1949-12-31");
  EXPECT_FALSE(card->EdtHomeAddress->text().isEmpty());

  // The second half uses a 15-digit number the controller refuses: one warning, then focus back on
  // EdtNO with the whole number selected, the selection the queued exit call preserves.
  card->EdtNO->setFocus();
  card->EdtNO->setText("110105491231002");
  QStringList seen;
  WithModals({PressFirst}, [&] {
    card->Edtemail->setFocus();
    return QTest::qWaitFor([&] { return !seen.isEmpty() && QApplication::activeModalWidget() == nullptr; }, 2000);
  }, &seen);
  EXPECT_EQ(seen, QStringList({kCardCertIdInvalid}));
  EXPECT_EQ(card->focusWidget(), card->EdtNO);
  EXPECT_EQ(card->EdtNO->selectedText(), "110105491231002");
}

// The close-after-save choice is read back through ReadUserConfig("CustSaveClose", "Notice") and
// the next card starts from it. The first save adds record 2 and stays open; the second, with the
// box checked, accepts and closes, making two saves in all.
TEST_F(CustInfoDialogTest, ClosingAfterASaveIsRememberedAcrossCards) {
  const TUserFiles files(db_.Data().UserDir());
  auto first = Open(TCardMode::kAdd);
  first->chkClose->setChecked(false);
  first->EdtCustName->setText("王五");
  first->Edtmobile->setText("13900000001");
  QStringList seen;
  WithModals({PressFirst}, [&] { QTest::mouseClick(first->btnSave, Qt::LeftButton); return true; }, &seen);
  EXPECT_EQ(seen, QStringList({kCardSaved}));
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->lbID->text(), "2");
  EXPECT_EQ(files.ReadUserConfig("CustSaveClose", "Notice"), "0");
  first->close();

  auto second = Open(TCardMode::kEdit);
  EXPECT_FALSE(second->chkClose->isChecked());
  second->chkClose->setChecked(true);
  second->EdtCompany->setText("新公司");
  WithModals({PressFirst}, [&] { QTest::mouseClick(second->btnSave, Qt::LeftButton); return true; });
  EXPECT_FALSE(second->isVisible());
  EXPECT_EQ(second->result(), QDialog::Accepted);
  EXPECT_EQ(saved_, 2);

  auto third = Open(TCardMode::kEdit);
  EXPECT_TRUE(third->chkClose->isChecked());
  EXPECT_EQ(third->EdtCompany->text(), "新公司");
}

// The trigger aborts every update of t_PhoneList, so the edit save fails; the card keeps the typed
// values and OnSaved is not called.
TEST_F(CustInfoDialogTest, AFailedSaveKeepsTheCardWithItsEntries) {
  db_.Db().Execute(
      "create trigger refuse before update on t_PhoneList begin select raise(abort, 'refused'); end");
  auto card = Open(TCardMode::kEdit);
  card->EdtAddress->setText("上海市浦东新区");
  card->Memo1->setPlainText("改过的备注");
  QStringList seen;
  WithModals({PressFirst}, [&] { QTest::mouseClick(card->btnSave, Qt::LeftButton); return true; }, &seen);
  EXPECT_EQ(seen, QStringList({kCardSaveFailed}));
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->EdtAddress->text(), "上海市浦东新区");
  EXPECT_EQ(card->Memo1->toPlainText(), "改过的备注");
  EXPECT_EQ(saved_, 0);
}

// The handler checks the prompt and the input length limit, then types a new caption; the rename
// must reach the stored labels as field_value2, the second free field.
TEST_F(CustInfoDialogTest, AClickOnAFreeFieldLabelRenamesIt) {
  auto card = Open(TCardMode::kEdit);
  card->tabs->setCurrentIndex(1);
  EXPECT_EQ(card->edtCustom[0]->text(), "VIP");
  WithModals({[](QWidget* w) {
               auto* form = dynamic_cast<TfrmSmsInputForm*>(w);
               ASSERT_NE(form, nullptr);
               EXPECT_EQ(form->lbTitle->text(), "请输入新标签, 原标签为:自定义字段2");
               EXPECT_EQ(form->edtInput->maxLength(), kCardLabelMaxLength);
               form->edtInput->clear();
               form->edtInput->insert("会员等级");
               QTest::mouseClick(form->btnOK, Qt::LeftButton);
             }},
             [&] { QTest::mouseClick(card->lbCustom[1], Qt::LeftButton); return true; });
  EXPECT_EQ(card->lbCustom[1]->text(), "会员等级");
  TFieldLabels stored;
  ASSERT_TRUE(LoadCardLabels(db_.Db(), stored));
  bool found = false;
  for (const TFieldLabel& label : stored) found |= label.FieldName == "field_value2" && label.Description == "会员等级";
  EXPECT_TRUE(found);
}

// 499 characters plus two inserted make 501, trimmed to 500 by KeepMemoLimit; the other checks pin
// the editors' length caps.
TEST_F(CustInfoDialogTest, TheRemarkHoldsAtMostFiveHundredCharacters) {
  auto card = Open(TCardMode::kAdd);
  card->Memo1->setPlainText(QString(499, QChar(u'备')));
  card->Memo1->moveCursor(QTextCursor::End);
  card->Memo1->insertPlainText("注记");
  EXPECT_EQ(card->Memo1->toPlainText().size(), 500);
  EXPECT_EQ(card->EdtCustName->maxLength(), 20);
  EXPECT_EQ(card->Edtemail->maxLength(), 30);
  EXPECT_EQ(card->edtCustom[4]->maxLength(), 50);
}

// The first handler fills the modal card and queues the Save click so the save's message opens as
// the next modal, answered by PressFirst; the new customer must come last in group 3.
TEST_F(CustInfoDialogTest, TheProgramShowsTheCardWithItsSharedLabels) {
  AppContext context;
  TCustInfoSetup setup;
  setup.GroupID = 3;
  const bool saved = WithModals(
      {[](QWidget* w) {
         auto* card = dynamic_cast<TFrmCustInfo*>(w);
         ASSERT_NE(card, nullptr);
         card->EdtCustName->setText("王五");
         card->Edtmobile->setText("13900000009");
         card->chkClose->setChecked(true);
         // After this act: the save's message is the next window.
         QTimer::singleShot(0, card->btnSave, &QPushButton::click);
       },
       PressFirst},
      [&] { return ShowCustomerCard(nullptr, context, db_.Data(), setup); });
  EXPECT_TRUE(saved);
  EXPECT_EQ(db_.Customers(3).back(), std::make_pair(std::string("王五"), std::string("13900000009")));
  EXPECT_FALSE(context.FieldLabels().Snapshot().empty()) << "the card loads the program-wide labels";
}

}  // namespace
}  // namespace quillon
