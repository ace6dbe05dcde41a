/*
 * Drives the account options page end to end against a real user database kept in a temporary
 * folder. Each test builds the page through MakePage. Its save service writes the customer
 * password with a cipher key derived from default server settings, and its assistant service only
 * counts calls. Modal dialogs that the page opens are answered by the acts handed to WithModals.
 * Click waits until the page controller is no longer busy, and only then does a test read the
 * stored password, the login state or the filter table.
 */
#include "app/account/sms_my_option_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/account/cust_pwd_set_dialog.h"
#include "core/config/app_context.h"
#include "core/db/customer_password.h"
#include "core/db/user_files.h"
#include "gui/qt_dispatcher.h"
#include "platform/temp_dir.h"
#include "qt_test_support.h"
#include "screenshot_check.h"
#include "scratch_home.h"

namespace quillon {
namespace {

using testing::WithModals;


// The page over a user database "quillon.db" that holds the password's row.
class MyOptionPageTest : public ::testing::Test {
 protected:
  // The login name set here is what the form shows on start. The table exists so a save has
  // somewhere to write its filter row, and so one test can break saves by dropping it.
  MyOptionPageTest() : context_(testing::QuietContext()) {
    db_ = db::Connection::Open((dir_.path() / "quillon.db").string());
    db_.ExecScript(
        "CREATE TABLE t_filter_proc(  ID integer PRIMARY KEY, filter_name varchar, proc_index integer, oper varchar);");
    context_.LoginState().Update([](T3GInfo& l) {
      l.LoginName = "demo";
      l.Password = "demo123";
    });
  }
  std::unique_ptr<TfrmSMSMyOption> MakePage() {
    TMyOptionServices services;
    // Each save opens a fresh connection to the same file instead of using db_. The boolean result
    // of SaveCustomerPassword maps to kSaved or kFailed.
    services.SavePassword = [this](bool on, const std::string& password) {
      db::Connection worker = db::Connection::Open(db_.Path());
      return SaveCustomerPassword(worker, on, password, key_) ? TSaveOutcome::kSaved : TSaveOutcome::kFailed;
    };
    services.ShowAssistant = [this] { ++assistant_; };
    auto page = std::make_unique<TfrmSMSMyOption>(context_, dispatcher_, std::move(services));
    page->resize(760, 520);
    page->show();
    return page;
  }
  // Clicks the box and waits for the save it starts.
  void Click(TfrmSMSMyOption& page, std::deque<std::function<void(QWidget*)>> acts, QStringList* seen = nullptr) {
    WithModals(std::move(acts), [&] {
      // The click lands six pixels from the left edge, where the indicator sits. The inner wait
      // lets the save finish while the modal acts are still armed.
      QTest::mouseClick(page.chkCustPwdSet, Qt::LeftButton, {}, QPoint(6, page.chkCustPwdSet->height() / 2));
      return QTest::qWaitFor([&] { return !page.Controller().Busy(); }, 5000);
    }, seen);
    // Waiting again after WithModals returns also covers a save that begins only once the last
    // dialog has closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.Controller().Busy(); }, 5000));
  }
  TCustomerPassword Stored() { return LoadCustomerPassword(db_, key_); }
  // Reads proc_index of the 'Cust' filter row; -1 means no such row exists.
  int ProcIndex() {
    auto st = db_.Prepare("select proc_index from t_filter_proc where filter_name = 'Cust'");
    return st.Step() ? static_cast<int>(st.Int(0)) : -1;
  }

  // Declared before db_, so the folder exists when the constructor opens the database. It is also
  // removed only after db_ has been destroyed.
  platform::TempDir dir_{"quillon-my-option"};
  db::Connection db_;
  // Shared by the save service and Stored, so reads decrypt with the same key that writes used.
  const std::string key_ = MakeCipherKey(TServerSettings{});
  AppContext context_;
  QtDispatcher dispatcher_;
  int assistant_ = 0;
};

TEST_F(MyOptionPageTest, TheFormAsItStarts) {
  // With the guard flag on in the login state, the page must start with the box ticked.
  context_.LoginState().Update([](T3GInfo& l) { l.CustDataPasswordOn = 1; });
  auto page = MakePage();
  EXPECT_EQ(page->grpChangePwd->title(), "修改登录密码");
  EXPECT_TRUE(page->chkCustPwdSet->isChecked());
  EXPECT_EQ(page->edtoldLoginName->text(), "demo");
  // These three widgets are built but start hidden.
  for (QWidget* hidden : {static_cast<QWidget*>(page->grpChangeName), static_cast<QWidget*>(page->GroupBox3),
                          static_cast<QWidget*>(page->lbAssistant)}) {
    EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
  }
  EXPECT_EQ(page->edtNewPwd->echoMode(), QLineEdit::Password);
  EXPECT_EQ(page->edtNewPwd->maxLength(), 20);
  // The password group is placed above the checkbox.
  EXPECT_LT(page->grpChangePwd->y(), page->chkCustPwdSet->y());
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "account-options.png");

  // Activating the assistant link calls ShowAssistant exactly once.
  page->lbAssistant->linkActivated("#");
  EXPECT_EQ(assistant_, 1);
}

TEST_F(MyOptionPageTest, EnterAndTheArrowsMoveThroughTheFields) {
  auto page = MakePage();
  page->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  page->edtoldPwd->setFocus();
  // Return and the arrow keys move focus among the three password fields.
  QTest::keyClick(page->edtoldPwd, Qt::Key_Return);
  EXPECT_TRUE(page->edtNewPwd->hasFocus());
  QTest::keyClick(page->edtNewPwd, Qt::Key_Down);
  EXPECT_TRUE(page->edtNewPwdAgain->hasFocus());
  QTest::keyClick(page->edtNewPwdAgain, Qt::Key_Up);
  EXPECT_TRUE(page->edtNewPwd->hasFocus());
  // Enter in the repetition presses the button: the checks answer.
  QStringList seen;
  // The old-password field is still empty, so its check produces the single message box, which
  // PressFirst dismisses.
  WithModals({testing::PressFirst}, [&] {
    QTest::keyClick(page->edtNewPwdAgain, Qt::Key_Return);
    return 0;
  }, &seen);
  EXPECT_EQ(seen, QStringList{"请您输入原密码!"});
}

TEST_F(MyOptionPageTest, TickingOpensTheDialogAndCancelUnticks) {
  auto page = MakePage();
  // The dialog is closed in three ways in turn: its close button, the band's close button and
  // Escape.
  for (auto close : {std::function<void(QWidget*)>([](QWidget* w) {
                       QTest::mouseClick(static_cast<TfrmCustPwdSet*>(w)->btnClose, Qt::LeftButton);
                     }),
                     std::function<void(QWidget*)>([](QWidget* w) {
                       QTest::mouseClick(static_cast<TfrmCustPwdSet*>(w)->btnBarClose, Qt::LeftButton);
                     }),
                     std::function<void(QWidget*)>(testing::Escape)}) {
    Click(*page, {close});
    EXPECT_FALSE(page->chkCustPwdSet->isChecked());
    // A cancelled dialog stores nothing, leaving the default-constructed value.
    EXPECT_EQ(Stored(), TCustomerPassword{});
  }
}

TEST_F(MyOptionPageTest, SetThenSwitchOffWithTheRightPassword) {
  auto page = MakePage();
  QStringList seen;
  // A mismatch first keeps the dialog open; the second try stores.
  Click(*page, {[&](QWidget* w) {
                  auto* dialog = static_cast<TfrmCustPwdSet*>(w);
                  testing::SaveAndCheckScreenshot(*dialog, testing::ScreenshotDir() / "customer-password-set.png");
                  // pw9 against pw8 makes the two entries differ, and the dialog stays up after
                  // the message box closes.
                  QTest::keyClicks(dialog->edtCustNew, "pw9");
                  QTest::keyClicks(dialog->edtCustNewAgain, "pw8");
                  WithModals({testing::PressFirst},
                             [&] {
                               QTest::mouseClick(dialog->btnCustOK, Qt::LeftButton);
                               return 0;
                             },
                             &seen);
                  EXPECT_TRUE(dialog->isVisible());
                  dialog->edtCustNewAgain->clear();
                  QTest::keyClicks(dialog->edtCustNewAgain, "pw9");
                  QTest::mouseClick(dialog->btnCustOK, Qt::LeftButton);
                }});
  EXPECT_EQ(seen, QStringList{"两次输入的密码不一致!"});
  EXPECT_TRUE(page->chkCustPwdSet->isChecked());
  EXPECT_EQ(Stored(), (TCustomerPassword{true, "pw9"}));
  // A successful save also copies the flag and the password into the login state.
  EXPECT_EQ(context_.LoginState().Snapshot().CustDataPasswordOn, 1);
  EXPECT_EQ(context_.LoginState().Snapshot().CustDataPassword, "pw9");

  // A wrong answer and a cancel tick the box again.
  seen.clear();
  // With the box ticked, a click asks for the password in an input box. A wrong answer draws an
  // error box and leaves the box ticked.
  Click(*page, {testing::AnswerInput("nope"), testing::PressFirst}, &seen);
  EXPECT_EQ(seen, QStringList{"您输入的密码不正确！"});
  EXPECT_TRUE(page->chkCustPwdSet->isChecked());
  Click(*page, {testing::Escape});
  EXPECT_TRUE(page->chkCustPwdSet->isChecked());
  EXPECT_EQ(Stored(), (TCustomerPassword{true, "pw9"}));

  // The right answer turns the guard off but keeps the password stored, and the Cust filter row
  // ends with proc_index 0.
  Click(*page, {testing::AnswerInput("pw9")});
  EXPECT_FALSE(page->chkCustPwdSet->isChecked());
  EXPECT_EQ(context_.LoginState().Snapshot().CustDataPasswordOn, 0);
  EXPECT_EQ(Stored(), (TCustomerPassword{false, "pw9"}));
  EXPECT_EQ(ProcIndex(), 0);
}

TEST_F(MyOptionPageTest, AFailedSaveKeepsTheGuardOn) {
  // The password lives only in the login state here; the database holds none, yet the answer "pw"
  // still reaches the save.
  context_.LoginState().Update([](T3GInfo& l) {
    l.CustDataPasswordOn = 1;
    l.CustDataPassword = "pw";
  });
  auto page = MakePage();
  // Dropping the table after the page is built makes the save fail. The page then shows the
  // failure message, and both the box and the login flag stay on.
  db_.Execute("drop table t_filter_proc");
  QStringList seen;
  Click(*page, {testing::AnswerInput("pw"), testing::PressFirst}, &seen);
  EXPECT_EQ(seen, QStringList{"密码保存失败!"});
  EXPECT_TRUE(page->chkCustPwdSet->isChecked());
  EXPECT_EQ(context_.LoginState().Snapshot().CustDataPasswordOn, 1);
}

}  // namespace
}  // namespace quillon
