// The receive page in the main program's window after a login against the
// provider simulator: module 3, which no button leads to, reached through
// SwitchModule, and the window closed while the page still loads a box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <set>
#include <string>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/module_table.h"
#include "app/program_pages.h"
#include "app/receive/sms_receive_page.h"
#include "app/receive/sms_reg_setup_dialog.h"
#include "app/receive/sms_regulation_dialog.h"
#include "core/db/rule_plan_store.h"
#include "core/db/data_module.h"
#include "e2e_support.h"
#include "qt_test_support.h"

namespace quillon {
namespace {

using testing::PressFirst;
using testing::WithModals;

// Each test builds its own logged-in demo window over two fresh temporary folders, so rows
// inserted into its database are seen by no other test.
class ReceiveWindowTest : public testing::ProviderFixture {
 protected:
  // Every call makes a new window over program_ and locks_; the caller owns it, and dropping it
  // closes and frees the window.
  std::unique_ptr<TfrmQuillon> LoggedIn() { return DemoWindow(program_, locks_); }

  // The names of the module buttons whose style sheet contains "color: blue". A test compares this
  // set before and after a switch to see which buttons are marked.
  static std::set<std::string> BlueButtons(const TfrmQuillon& w) {
    std::set<std::string> blue;
    for (const TModuleButtonInfo& b : ModuleButtons()) {
      if (w.Button(b.Name)->styleSheet().contains("color: blue")) blue.insert(b.Name);
    }
    return blue;
  }

  // Null when no child is named "frmSmsReceive" or that child is not a TfrmSmsReceive, since
  // dynamic_cast of a null pointer or of another type yields null.
  static TfrmSmsReceive* Page(TfrmQuillon& w) {
    return dynamic_cast<TfrmSmsReceive*>(w.findChild<QWidget*>("frmSmsReceive"));
  }

  platform::TempDir program_, locks_;
};

// The bottom line and the blue buttons are taken before the switch, so the later checks show that
// SwitchModule to the receive module changes neither.
TEST_F(ReceiveWindowTest, ModuleThreeShowsThePageAndLeavesTheButtonsAndTheBottomLine) {
  auto w = LoggedIn();
  ASSERT_NE(w->DataModule(), nullptr);
  db::Connection& db = w->DataModule()->ASQLite3DB();
  // One box with id 1, backed by the sms_receive table, and one message in it, so selecting box 1
  // must bring the count label to "1".
  db.Execute("insert into sms_box(id, parent_id, box_name, readonly, table_name) values(1, 0, '收件箱', 'False', "
             "'sms_receive')");
  db.Execute("insert into sms_receive(box_id, sender, content) values(1, '13800000000', '你好')");
  // The baseline is read only once the window has settled on the group-send module, waiting up to
  // 5 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->CurrentModule() == kModuleGroupSend; }, 5000));
  const QString bottom = w->lbButtomInfo->text();
  const std::set<std::string> blue = BlueButtons(*w);

  ASSERT_TRUE(w->SwitchModule(kModuleReceive));
  TfrmSmsReceive* page = Page(*w);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(w->Panel(kModuleReceive)->isAncestorOf(page));
  EXPECT_EQ(w->Panel(kModuleReceive)->objectName(), "pnlSmsRecv");
  EXPECT_EQ(w->lbButtomInfo->text(), bottom);
  EXPECT_EQ(BlueButtons(*w), blue);
  // Highlighting the receive module clears every blue button, because no button in ModuleButtons
  // stands for it.
  w->HighlightModuleButton(kModuleReceive);
  EXPECT_TRUE(BlueButtons(*w).empty()) << "no button stands for module 3";

  page->TVRecv->setCurrentItem(page->FindBox(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->lblRecvCount->text() == "1"; }, 10000));
}

// The box gets 100000 messages, enough that it is still loading when the window closes.
TEST_F(ReceiveWindowTest, ClosingTheWindowWhileABoxLoadsEndsCleanly) {
  auto w = LoggedIn();
  ASSERT_NE(w->DataModule(), nullptr);
  {
    db::Connection& db = w->DataModule()->ASQLite3DB();
    db.Execute("insert into sms_box(id, parent_id, box_name, readonly, table_name) values(1, 0, '收件箱', 'False', "
               "'sms_receive')");
    // The inserts run in one transaction and commit together. Each sender number counts up from
    // 13800000000.
    db::Transaction tx(db);
    db::Statement st = db.Prepare("insert into sms_receive(box_id, sender, content) values(1, ?, '您好，谢谢惠顾')");
    for (int i = 0; i < 100000; ++i) {
      st.Bind(1, 13800000000LL + i);
      st.Execute();
    }
    tx.Commit();
  }
  ASSERT_TRUE(w->SwitchModule(kModuleReceive));
  TfrmSmsReceive* page = Page(*w);
  ASSERT_NE(page, nullptr);
  page->TVRecv->setCurrentItem(page->FindBox(1));
  // The test waits for the first rows and then asserts that loading goes on, so the close below
  // falls in the middle of the load.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->RecvModel->rowCount() > 0; }, 10000));
  ASSERT_TRUE(page->RecvModel->IsLoading());

  // The QPointer turns null once the page is deleted, which lets the test see that closing freed
  // it.
  QPointer<QWidget> form(page);
  // PressFirst answers any modal dialog the close raises; WithModals returns whatever w->close()
  // returns.
  WithModals({PressFirst}, [&] { return w->close(); });
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(form.isNull()) << "the page was freed with the window's close";
  QTest::qWait(50);  // chunks still queued for the freed page find nobody
  w.reset();
}

TEST_F(ReceiveWindowTest, APlanMadeThroughTheWizardIsListedAndStored) {
  auto w = LoggedIn();
  ASSERT_TRUE(w->SwitchModule(kModuleReceive));
  TfrmSmsReceive* page = Page(*w);
  ASSERT_NE(page, nullptr);

  // WithModals hands the three modals to the handlers in order: the empty plan list, the wizard it
  // opens, and the list again after the wizard.
  QStringList listed;
  WithModals(
      {[](QWidget* modal) {
         auto* list = dynamic_cast<TFrmSmsRegulation*>(modal);
         ASSERT_NE(list, nullptr);
         EXPECT_EQ(list->chkListBoxCondition->count(), 0);
         // The wizard opens from the list's own handler, after this act.
         QTimer::singleShot(0, list, [list] { QTest::mouseClick(list->btnNew, Qt::LeftButton); });
       },
       [](QWidget* modal) {
         auto* wizard = dynamic_cast<TFrmSmsRegSetup*>(modal);
         ASSERT_NE(wizard, nullptr);
         // These choices (condition 7, action 3, name TD, enabled) are the ones checked against
         // the stored plan at the end.
         wizard->chkListCondition->item(7)->setCheckState(Qt::Checked);
         QTest::mouseClick(wizard->btnNext, Qt::LeftButton);
         wizard->chkListOper->item(3)->setCheckState(Qt::Checked);
         QTest::mouseClick(wizard->btnNext, Qt::LeftButton);
         QTest::keyClicks(wizard->edtPlanName, "TD");
         wizard->chkEnabled->setChecked(true);
         QTest::mouseClick(wizard->btnOK, Qt::LeftButton);
       },
       [&listed](QWidget* modal) {
         auto* list = dynamic_cast<TFrmSmsRegulation*>(modal);
         ASSERT_NE(list, nullptr);
         for (int i = 0; i < list->chkListBoxCondition->count(); ++i) {
           listed << list->chkListBoxCondition->item(i)->text();
         }
         QTest::mouseClick(list->btnOK, Qt::LeftButton);
       }},
      [&] {
        // The click opens the plan list. The 0 returned is only the action's result for
        // WithModals.
        QTest::mouseClick(page->btnPlan, Qt::LeftButton);
        return 0;
      });
  EXPECT_EQ(listed, QStringList{"TD"});
  const auto plan = LoadPlan(w->DataModule()->ASQLite3DB(), "TD");
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Enabled);
  EXPECT_TRUE(plan->Conditions[7]);
  EXPECT_TRUE(plan->Actions[3]);
}

}  // namespace
}  // namespace quillon
