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

#include "app/account_lock.h"
#include "gui/modal_helper.h"
#include "gui/msg_box.h"
#include "gui/qt_dispatcher.h"
#include "test_support.h"

namespace quillon {
namespace {

using testing::FakeProvider;
using State = TLoginController::State;

class LoginDialogTest : public ::testing::Test {
 protected:
  LoginDialogTest() : context_(testing::QuietContext()) {
    setup_.ProgramDir = testing::Folder(program_);
    setup_.HistoryPath = setup_.ProgramDir + "Data/SMSOrel.ini";
    setup_.LockDir = locks_.path();
  }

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
  static void Type(TfrmSMSLogin& d, const QString& name, const QString& password) {
    d.cboUserName->setCurrentText(name);
    d.edtUserPwd->setText(password);
  }
  static bool WaitWhileChecking(TfrmSMSLogin& d) {
    return QTest::qWaitFor([&] { return d.Controller().state() != State::kChecking; }, 5000);
  }
  static bool IsRed(const QLabel* label) { return label->styleSheet().contains("red"); }

  platform::TempDir program_, locks_;
  TLoginSetup setup_;
  AppContext context_;
  QtDispatcher dispatcher_;
  FakeProvider provider_;
  std::vector<std::string> opened_;
};

TEST_F(LoginDialogTest, StartsWithTheRememberedUsersAndTheirPasswords) {
  WriteHistory(setup_.HistoryPath, "bob", {"alice", "bob"});
  SaveLoginPassword(setup_.HistoryPath, "bob", "bob pw", MakeCipherKey(setup_.Cipher));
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
  EXPECT_EQ(QApplication::focusWidget(), d->edtUserPwd);

  // A remembered name without a saved password leaves the box empty.
  d->cboUserName->setCurrentIndex(0);
  EXPECT_EQ(d->edtUserPwd->text(), "");
  EXPECT_FALSE(d->chkPwd->isChecked());
  d->cboUserName->setCurrentIndex(1);
  EXPECT_EQ(d->edtUserPwd->text(), "bob pw");

  // The links open the configured pages.
  QTest::mouseClick(d->Label1, Qt::LeftButton);
  QTest::mouseClick(d->Label2, Qt::LeftButton);
  const TServerSettings settings = context_.ServerSettings().Snapshot();
  EXPECT_EQ(opened_, (std::vector<std::string>{settings.VDS_GetPasswordURL, settings.UserRegister}));
}

TEST_F(LoginDialogTest, EmptyFieldsAreNamedAndFocused) {
  auto d = Show();
  EXPECT_EQ(QApplication::focusWidget(), d->cboUserName);  // no name yet
  Type(*d, "  ", "pw");
  QTest::mouseClick(d->OKBtn, Qt::LeftButton);
  EXPECT_EQ(d->lbError->text(), "请您输入用户名");
  EXPECT_TRUE(IsRed(d->lbError));

  Type(*d, "demo", "");
  d->edtUserPwd->setFocus();
  QTest::keyClick(d->edtUserPwd, Qt::Key_Return);  // Enter in the password logs in
  EXPECT_EQ(d->lbError->text(), "请您输入密码");
  EXPECT_EQ(QApplication::focusWidget(), d->edtUserPwd);
  EXPECT_TRUE(provider_.requests.empty());
  EXPECT_TRUE(d->isVisible());
}

TEST_F(LoginDialogTest, RefusalsShowTheirTextAndGiveTheDialogBack) {
  struct Case {
    const char* what;
    std::function<TLoginCheck(const TLoginRequest&)> answer;
    QString shown;
    bool link;
  } cases[] = {
      {"refused", [](const TLoginRequest&) { return TLoginCheck{false, "密码不正确", {}}; }, "密码不正确", false},
      {"network error", nullptr, "网络超时，登录失败", false},
      {"right not opened",
       [](const TLoginRequest&) { return TLoginCheck{false, "您还没有开通此权限，|http://provider.example/buy", {}}; },
       "您还没有开通此权限，", true},
  };
  auto d = Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    provider_.answer = c.answer;
    Type(*d, "demo", "pw");
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitWhileChecking(*d));
    EXPECT_EQ(d->lbError->text(), c.shown);
    EXPECT_TRUE(IsRed(d->lbError));
    EXPECT_EQ(d->labActive->isVisible(), c.link);
    EXPECT_TRUE(d->OKBtn->isEnabled());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(d->labActive->text(), "点击此处开通。");
  QTest::mouseClick(d->labActive, Qt::LeftButton);
  EXPECT_EQ(opened_, std::vector<std::string>{"http://provider.example/buy"});
}

// The identity service answers late: the dialog stays usable meanwhile,
// without a second OK.
TEST_F(LoginDialogTest, StaysResponsiveWhileTheServiceIsAsked) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  provider_.answer = [released](const TLoginRequest& r) {
    released.wait();
    return FakeProvider::Success(r);
  };
  auto d = Show();
  Type(*d, "demo", "pw");
  QTest::mouseClick(d->OKBtn, Qt::LeftButton);
  EXPECT_EQ(d->lbError->text(), "正在检测用户名和密码...");
  EXPECT_FALSE(IsRed(d->lbError));
  EXPECT_FALSE(d->OKBtn->isEnabled());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  QTest::keyClicks(d->edtUserPwd, "x");  // events still flow
  EXPECT_EQ(d->edtUserPwd->text(), "pwx");
  EXPECT_TRUE(d->CancelBtn->isEnabled());

  release.set_value();
  ASSERT_TRUE(QTest::qWaitFor([&] { return d->result() == QDialog::Accepted; }, 5000));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(provider_.requests.size(), 1u);
}

TEST_F(LoginDialogTest, SuccessClosesWithOkAndRemembersTheUser) {
  auto d = Show();
  Type(*d, "demo", "pw");
  d->chkPwd->setChecked(true);
  QTest::mouseClick(d->OKBtn, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d->isVisible(); }, 5000));
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(d->Controller().Results().JID, "u1@example");
  EXPECT_EQ(ReadHistory(setup_.HistoryPath).LastLogin, "demo");
  EXPECT_EQ(d->Controller().SavedPassword("demo"), "pw");
}

TEST_F(LoginDialogTest, SecondProgramForTheAccountGetsAMessage) {
  auto held = TryLockAccount(setup_.LockDir, "u1@example");
  auto d = Show();
  Type(*d, "demo", "pw");
  QString said;
  testing::WithModal(
      [&](QWidget* w) {
        said = testing::ModalAs<TMessageDialog>(w)->MessageLabel()->text();
        QTest::keyClick(w, Qt::Key_Escape);
      },
      [&] {
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        return WaitWhileChecking(*d);
      });
  EXPECT_EQ(said, "对不起,同一账户的程序只能打开一个!");
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->result(), 0);
  EXPECT_EQ(ReadHistory(setup_.HistoryPath).LastLogin, "");
}

TEST_F(LoginDialogTest, KeysMoveThroughTheFieldsAndEscapeCancels) {
  auto d = Show();
  d->cboUserName->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), d->edtUserPwd);
  QTest::keyClick(d->edtUserPwd, Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), d->cboUserName);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), d->edtUserPwd);
  QTest::keyClick(d->edtUserPwd, Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), d->chkPwd);

  QTest::keyClick(d.get(), Qt::Key_Escape);
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_TRUE(provider_.requests.empty());
}

}  // namespace
}  // namespace quillon
