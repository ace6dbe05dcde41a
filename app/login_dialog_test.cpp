/*
 * Drives the login dialog with Qt test events against a fake identity provider. The tests check
 * what the dialog shows, where focus goes, which links it opens, and when the updater check starts
 * and stops. The fixture gives each test its own program folder and lock folder. Show() builds the
 * dialog, records every address it asks to open, and waits for the window to become active so
 * focus checks hold. Tests reach widgets through the dialog's public member names and read the
 * requests sent through the fake provider.
 */
#include "app/login_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <future>

#include "gui/qt_dispatcher.h"
#include "qt_test_support.h"
#include "test_support.h"

namespace quillon {
namespace {

using testing::FakeProvider;

class LoginDialogTest : public ::testing::Test {
 protected:
  // HistoryPath is built by plain string concatenation onto ProgramDir, so the history file sits
  // under the test's own program folder.
  LoginDialogTest() : context_(testing::QuietContext()) {
    setup_.ProgramDir = testing::Folder(program_);
    setup_.HistoryPath = setup_.ProgramDir + "Data/SMSOrel.ini";
    setup_.LockDir = locks_.path();
  }

  // Each call builds a fresh dialog. LinkOpener is replaced so no browser is started: every
  // address is appended to opened_ and reported as opened by returning true. Waiting for
  // activation matters because later checks compare QApplication::focusWidget() with the dialog's
  // fields.
  std::unique_ptr<TfrmSMSLogin> Show() {
    auto dialog = std::make_unique<TfrmSMSLogin>(context_, dispatcher_, provider_.Services(false), setup_);
    dialog->LinkOpener = [this](std::string_view url) {
      opened_.emplace_back(url);
      return true;
    };
    dialog->show();
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return dialog;
  }
  // Sets the name through the combo's editable text rather than by picking an item, so any name
  // can be typed, including one made only of spaces.
  static void Type(TfrmSMSLogin& d, const QString& name, const QString& password) {
    d.cboUserName->setCurrentText(name);
    d.edtUserPwd->setText(password);
  }
  // Error state is read from the label's style sheet: a label counts as red when its sheet
  // contains "red" anywhere.
  static bool IsRed(const QLabel* label) { return label->styleSheet().contains("red"); }

  // Temporary folders removed with the fixture, so no two tests share a history file or lock
  // folder.
  platform::TempDir program_, locks_;
  TLoginSetup setup_;
  AppContext context_;
  QtDispatcher dispatcher_;
  FakeProvider provider_;
  // Addresses passed to the LinkOpener set by Show(), in click order.
  std::vector<std::string> opened_;
};

// The updater bootstrap runs while the dialog is up, however it closes.
TEST_F(LoginDialogTest, ShowingStartsTheUpdateCheckAndClosingStopsIt) {
  struct Case {
    const char* name;
    std::function<void(TfrmSMSLogin&)> close;
  };
  // Four ways out: the exit button, the Escape key, closing the window and accepting. Each must
  // leave the dialog hidden with one stop recorded after the single start.
  const std::vector<Case> cases = {
      {"the exit button", [](TfrmSMSLogin& d) { QTest::mouseClick(d.CancelBtn, Qt::LeftButton); }},
      {"Escape", [](TfrmSMSLogin& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"the close box", [](TfrmSMSLogin& d) { d.close(); }},
      {"a login", [](TfrmSMSLogin& d) { d.accept(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    // A copy of the provider's services with both update hooks replaced, so each case records only
    // into its own calls vector.
    TLoginServices services = provider_.Services(false);
    services.StartUpdateCheck = [&] { calls.push_back("start"); };
    services.StopUpdateCheck = [&] { calls.push_back("stop"); };
    TfrmSMSLogin dialog(context_, dispatcher_, services, setup_);
    dialog.show();
    // Exposure is enough here, because the start hook must already have run by the time the window
    // is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(calls, std::vector<std::string>{"start"});
    c.close(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop"}));
  }
}

TEST_F(LoginDialogTest, StartsWithTheRememberedUsersAndTheirPasswords) {
  // bob is the current user of the history and the only one with a saved password. The dialog must
  // therefore open on bob, with his password filled in and the remember box ticked.
  WriteHistory(setup_.HistoryPath, "bob", {"alice", "bob"});
  // The password is saved under a key made from default server settings. The expectations below
  // need the dialog to read it back with a matching key.
  SaveLoginPassword(setup_.HistoryPath, "bob", "bob pw", MakeCipherKey(TServerSettings{}));
  auto d = Show();
  EXPECT_EQ(d->windowTitle(), "用户登录");
  EXPECT_EQ(d->OKBtn->text(), "登 录");
  EXPECT_EQ(d->CancelBtn->text(), "退 出");
  EXPECT_EQ(d->chkPwd->text(), "记住密码");
  ASSERT_EQ(d->cboUserName->count(), 2);
  EXPECT_EQ(d->cboUserName->currentText(), "bob");
  EXPECT_EQ(d->edtUserPwd->text(), "bob pw");
  EXPECT_EQ(d->edtUserPwd->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(d->chkPwd->isChecked());
  EXPECT_EQ(d->lbError->text(), "");
  EXPECT_FALSE(d->labActive->isVisible());
  // With a name already filled in, focus starts in the password field rather than the name.
  EXPECT_EQ(QApplication::focusWidget(), d->edtUserPwd);

  // A remembered name without a saved password leaves the box empty.
  d->cboUserName->setCurrentIndex(0);
  // Index 0 is alice, who has no saved password, so the remember box also clears.
  EXPECT_EQ(d->edtUserPwd->text(), "");
  EXPECT_FALSE(d->chkPwd->isChecked());
  d->cboUserName->setCurrentIndex(1);
  EXPECT_EQ(d->edtUserPwd->text(), "bob pw");

  // The links open the configured pages.
  QTest::mouseClick(d->Label1, Qt::LeftButton);
  QTest::mouseClick(d->Label2, Qt::LeftButton);
  // The two links map, in click order, to the password-recovery address and the registration
  // address of the context's server settings.
  const TServerSettings settings = context_.ServerSettings().Snapshot();
  EXPECT_EQ(opened_, (std::vector<std::string>{settings.VDS_GetPasswordURL, settings.UserRegister}));
}

TEST_F(LoginDialogTest, EmptyFieldsAreNamedAndFocused) {
  auto d = Show();
  EXPECT_EQ(QApplication::focusWidget(), d->cboUserName);  // no name yet
  // A name of two spaces counts as empty, so this attempt fails on the name even though a password
  // is given.
  Type(*d, "  ", "pw");
  QTest::mouseClick(d->OKBtn, Qt::LeftButton);
  EXPECT_EQ(d->lbError->text(), "请您输入用户名");
  EXPECT_TRUE(IsRed(d->lbError));

  Type(*d, "demo", "");
  d->edtUserPwd->setFocus();
  // Enter in the password field triggers the login, which here fails on the missing password and
  // returns focus to that field.
  QTest::keyClick(d->edtUserPwd, Qt::Key_Return);  // Enter in the password logs in
  EXPECT_EQ(d->lbError->text(), "请您输入密码");
  EXPECT_EQ(QApplication::focusWidget(), d->edtUserPwd);
  // Neither failed attempt reached the provider, and the dialog stays open for another try.
  EXPECT_TRUE(provider_.requests.empty());
  EXPECT_TRUE(d->isVisible());
}

// Where no browser starts (none installed, or none the desktop knows), a
// click on a link still shows something: the box with the address to copy.
TEST_F(LoginDialogTest, ALinkNoBrowserOpensShowsItsAddress) {
  const TServerSettings settings = context_.ServerSettings().Snapshot();
  constexpr const char* kActivation = "https://portal.example/open?right=sms";
  // Every login is answered with a message whose part after the '|' is the activation address. The
  // third case expects the dialog to offer that address through labActive.
  provider_.answer = [kActivation](const TLoginRequest&) {
    TLoginCheck check;
    check.Message = std::string("您的帐户未开通此权限|") + kActivation;
    return check;
  };
  struct Case {
    const char* name;
    std::function<QLabel*(TfrmSMSLogin&)> link;
    std::string address;
  };
  // The first two cases only pick a link label. The third logs in first and waits up to five
  // seconds for the activation label, so the link exists before it is clicked.
  const std::vector<Case> cases = {
      {"忘记密码？", [](TfrmSMSLogin& d) { return d.Label1; }, settings.VDS_GetPasswordURL},
      {"免费注册", [](TfrmSMSLogin& d) { return d.Label2; }, settings.UserRegister},
      {"点击此处开通。",
       [](TfrmSMSLogin& d) {
         Type(d, "demo", "pw");
         QTest::mouseClick(d.OKBtn, Qt::LeftButton);
         EXPECT_TRUE(QTest::qWaitFor([&] { return d.labActive->isVisible(); }, 5000)) << "no activation link";
         return d.labActive;
       },
       kActivation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a real address, otherwise the comparisons below would match an empty string.
    ASSERT_FALSE(c.address.empty());
    auto d = Show();
    std::vector<std::string> asked;
    // Overrides the opener set by Show() and reports failure, which is what makes the dialog fall
    // back to its address box.
    d->LinkOpener = [&](std::string_view url) {
      asked.emplace_back(url);
      return false;
    };
    QLabel* link = c.link(*d);
    std::vector<std::string> shown;
    // The handler reads the address from the box's edtLink field, requires a btnCopyLink button
    // and closes the box with btnOK. The link click is the action during which the box appears.
    testing::WithModals({[&](QWidget* box) {
                          if (auto* field = box->findChild<QLineEdit*>(QStringLiteral("edtLink"))) {
                            shown.push_back(field->text().toStdString());
                          }
                          EXPECT_NE(box->findChild<QPushButton*>(QStringLiteral("btnCopyLink")), nullptr);
                          QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
                        }},
                        [&] {
                          QTest::mouseClick(link, Qt::LeftButton);
                          return 0;
                        });
    // The opener is tried once with the link's address, and that same address then appears in the
    // box.
    EXPECT_EQ(asked, std::vector<std::string>{c.address});
    EXPECT_EQ(shown, std::vector<std::string>{c.address});
    EXPECT_TRUE(d->isVisible()) << "the dialog stays for the login";
  }
}

// The refusals, the link, a network error, the success and a second
// program: tests/app, against the provider simulator.

// The identity service answers late: the dialog stays usable meanwhile,
// without a second OK.
TEST_F(LoginDialogTest, StaysResponsiveWhileTheServiceIsAsked) {
  // A shared_future is captured because the answer is stored in a copyable function and a plain
  // future cannot be copied. The provider's answer blocks on it until release is set.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  provider_.answer = [released](const TLoginRequest& r) {
    released.wait();
    return FakeProvider::Success(r);
  };
  auto d = Show();
  Type(*d, "demo", "pw");
  QTest::mouseClick(d->OKBtn, Qt::LeftButton);
  // Right after the click, while the answer is held back, the dialog shows its checking status
  // (not in red), disables OK and sets a busy override cursor.
  EXPECT_EQ(d->lbError->text(), "正在检测用户名和密码...");
  EXPECT_FALSE(IsRed(d->lbError));
  EXPECT_FALSE(d->OKBtn->isEnabled());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  QTest::keyClicks(d->edtUserPwd, "x");  // events still flow
  // The typed x is appended to the existing password, so input is still handled while the check is
  // outstanding.
  EXPECT_EQ(d->edtUserPwd->text(), "pwx");
  EXPECT_TRUE(d->CancelBtn->isEnabled());

  // Releasing the answer lets the fake provider return success. The dialog must then accept by
  // itself within five seconds, drop the override cursor, and have sent one request in all.
  release.set_value();
  ASSERT_TRUE(QTest::qWaitFor([&] { return d->result() == QDialog::Accepted; }, 5000));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(provider_.requests.size(), 1u);
}

TEST_F(LoginDialogTest, KeysMoveThroughTheFieldsAndEscapeCancels) {
  auto d = Show();
  d->cboUserName->setFocus();
  // Return in the name field moves to the password. Up and Down step between the fields, Down from
  // the password reaches the remember box, and Return there moves on to OK.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), d->edtUserPwd);
  QTest::keyClick(d->edtUserPwd, Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), d->cboUserName);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), d->edtUserPwd);
  QTest::keyClick(d->edtUserPwd, Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), d->chkPwd);
  QTest::keyClick(d->chkPwd, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), d->OKBtn);

  // Enter on a button presses it: OK with no name asks for one.
  QTest::keyClick(d->OKBtn, Qt::Key_Return);
  EXPECT_EQ(d->lbError->text(), "请您输入用户名");
  EXPECT_EQ(QApplication::focusWidget(), d->cboUserName);

  // Escape closes with Rejected; no request was sent during the whole walk.
  QTest::keyClick(d.get(), Qt::Key_Escape);
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_TRUE(provider_.requests.empty());
}

}  // namespace
}  // namespace quillon
