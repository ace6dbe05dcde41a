// The login dialog against the provider simulator, with the program's own
// identity client and account-information worker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/account_lock.h"
#include "app/login_dialog.h"
#include "e2e_support.h"
#include "program_folder.h"
#include "qt_test_support.h"
#include "silent_server.h"

namespace quillon {
namespace {

using sim::TReplyRule;
using sim::TSimAccount;
using State = TLoginController::State;

// Each test builds its own login dialog over a scratch program folder and lock folder, while the
// inherited simulator, context and account workers answer the dialog's identity and
// account-information calls.
class LoginE2eTest : public testing::ProviderFixture {
 protected:
  // The tests read the history file back with ReadHistory to see which login the dialog
  // remembered, so its path must sit inside the scratch program folder.
  LoginE2eTest() {
    setup_.ProgramDir = testing::Folder(program_);
    setup_.HistoryPath = setup_.ProgramDir + "Data/SMSOrel.ini";
    setup_.LockDir = locks_.path();
  }

  std::unique_ptr<TfrmSMSLogin> Show() {
    auto d = std::make_unique<TfrmSMSLogin>(context_, dispatcher_, Services(), setup_);
    // Links the dialog would open are recorded in opened_ and reported as opened, so a test can
    // check the address without a browser.
    d->LinkOpener = [this](std::string_view url) {
      opened_.emplace_back(url);
      return true;
    };
    d->show();
    return d;
  }
  // Types the account, presses OK and waits until the login has ended,
  // one way or the other.
  static bool LogIn(TfrmSMSLogin& d, const QString& name, const QString& password, bool remember = false) {
    d.cboUserName->setCurrentText(name);  // unticks "记住密码"
    d.edtUserPwd->setText(password);
    // The box is set after the name, since setting the name unticks it; with the order reversed,
    // remember = true would be lost.
    d.chkPwd->setChecked(remember);
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    // The login has ended when the state reaches kIdle (refused, with the dialog given back) or
    // kDone (accepted); the result is false only when neither comes within 10 s.
    return QTest::qWaitFor([&] {
      const State s = d.Controller().state();
      return s == State::kIdle || s == State::kDone;
    }, 10000);
  }

  platform::TempDir program_, locks_;
  TLoginSetup setup_;
  std::vector<std::string> opened_;
};

TEST_F(LoginE2eTest, RefusalsShowTheServicesTextAndGiveTheDialogBack) {
  // One account is locked and the other has its module list replaced by a single entry; these back
  // the "locked" and "no right" cases below.
  TSimAccount locked{"locked", "pw", "P2", "locked@quillon.example", "U2", "A2", "锁定用户"};
  locked.Locked = true;
  sim_.SetAccount(locked);
  TSimAccount without_right{"noright", "pw", "P3", "noright@quillon.example", "U3", "A3", "无权用户"};
  without_right.Modules = {{"2", "sms3", "secret3"}};
  sim_.SetAccount(without_right);

  struct Case {
    const char* what;
    QString name, password;
    bool network_down;
    QString shown;
    bool link;
  } cases[] = {
      {"empty user name", "", "demo123", false, "请您输入用户名", false},
      {"empty password", "demo", "", false, "请您输入密码", false},
      {"wrong password", "demo", "wrong", false, "密码不正确", false},
      {"unknown user", "nobody", "pw", false, "用户名不存在", false},
      {"locked account", "locked", "pw", false, "用户名被锁定", false},
      {"right to the client not opened", "noright", "pw", false, "您还没有开通此权限，", true},
      {"network error", "demo", "demo123", true, "网络超时，登录失败", false},
  };
  // A single dialog serves every case in turn, so each case also checks that the dialog stays
  // usable after the previous refusal.
  auto d = Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The network case is last because the dropped-connection rule stays set for the rest of the
    // loop; it is cleared before the link check below.
    if (c.network_down) sim_.SetRule("GetUserInfo", 0, TReplyRule::DropConnection());
    ASSERT_TRUE(LogIn(*d, c.name, c.password));
    EXPECT_EQ(d->lbError->text(), c.shown);
    EXPECT_TRUE(d->lbError->styleSheet().contains("red"));
    EXPECT_EQ(d->labActive->isVisible(), c.link);
    EXPECT_TRUE(d->OKBtn->isEnabled());
    EXPECT_TRUE(d->isVisible());
  }
  EXPECT_EQ(CallsOf("GetUserInfo"), 5);  // none for the empty fields
  // No refusal reaches the account-information action 250, and no refused name is remembered as
  // the last login.
  EXPECT_EQ(CallsOf("DoAction", 250), 0);
  EXPECT_EQ(ReadHistory(setup_.HistoryPath).LastLogin, "");

  // The link of the refusal leads to the account's purchase page.
  sim_.ClearRules();
  ASSERT_TRUE(LogIn(*d, "noright", "pw"));
  QTest::mouseClick(d->labActive, Qt::LeftButton);
  ASSERT_EQ(opened_.size(), 1u);
  // The click opens exactly the controller's activation link, and that link must be a web address.
  EXPECT_EQ(opened_[0], d->Controller().ActivationLink());
  EXPECT_EQ(opened_[0].rfind("http", 0), 0u);
}

// Cancelling the dialog while the identity service keeps silent must not
// leave the program waiting out the call's time-outs (15 s and 30 s).
TEST_F(LoginE2eTest, ClosingTheDialogEndsAWaitingCheckAtOnce) {
  // The server accepts the connection but never answers, which keeps the identity check in
  // kChecking.
  testing_support::SilentServer silent;
  context_.ServerSettings().Update([&](TServerSettings& s) { s.VDS3rdURL = silent.Url("/Service_VDS3rd.asmx"); });
  auto d = Show();
  d->cboUserName->setCurrentText("demo");
  d->edtUserPwd->setText("demo123");
  QTest::mouseClick(d->OKBtn, Qt::LeftButton);
  ASSERT_TRUE(silent.AwaitConnection());
  ASSERT_EQ(d->Controller().state(), State::kChecking);

  const auto start = std::chrono::steady_clock::now();
  // Destroying the dialog must end the waiting check itself; the 5 s bound lies below both call
  // time-outs.
  d.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(LoginE2eTest, SuccessFetchesTheAccountInformationAndClosesWithOk) {
  auto d = Show();
  // The padded name still logs in as demo, but the history and the saved password keep the name
  // exactly as typed.
  ASSERT_TRUE(LogIn(*d, " demo ", "demo123", true));
  EXPECT_EQ(d->Controller().state(), State::kDone);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(CallsOf("DoAction", 250), 1);

  const TLoginResults& r = d->Controller().Results();
  EXPECT_EQ(r.JID, "demo@quillon.example");
  EXPECT_EQ(r.Module2Account, "sms-account");
  const T3GInfo login = context_.LoginState().Snapshot();
  EXPECT_EQ(login.UserName, "演示用户");
  // The user folder is the program folder's Data/ followed by the JID and a slash.
  EXPECT_EQ(login.UserDir, setup_.ProgramDir + "Data/demo@quillon.example/");
  EXPECT_EQ(login.SMSService, 1);
  const TLoginHistory history = ReadHistory(setup_.HistoryPath);
  EXPECT_EQ(history.LastLogin, " demo ");
  EXPECT_EQ(d->Controller().SavedPassword(" demo "), "demo123");
}

TEST_F(LoginE2eTest, AccountInformationThatFailsKeepsTheDialogOpen) {
  // Only action 250 answers HTTP 500; the identity check passes first, which is why the name is
  // already in the history.
  sim_.SetRule(250, TReplyRule::HttpError(500));
  auto d = Show();
  ASSERT_TRUE(LogIn(*d, "demo", "demo123"));
  EXPECT_EQ(d->lbError->text(), "获取用户相关信息失败");
  EXPECT_TRUE(d->cboUserName->isEnabled());
  EXPECT_TRUE(d->OKBtn->isEnabled());
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(ReadHistory(setup_.HistoryPath).LastLogin, "demo");  // remembered already

  // With the rules cleared, the same dialog succeeds on a retry.
  sim_.ClearRules();
  ASSERT_TRUE(LogIn(*d, "demo", "demo123"));
  EXPECT_EQ(d->result(), QDialog::Accepted);
}

// The service refusing the account's limits is no reason to refuse the
// login: the defaults serve, and the log tells why.
TEST_F(LoginE2eTest, RefusedAccountInformationLetsTheLoginGoOnWithTheDefaults) {
  // Answer code 202 refuses the limits. CharLimit is preset to 58 so the test can see it reset to
  // 70, with MMSMaxLength set to 38.
  sim_.SetRule(250, TReplyRule::AnswerCode(202));
  context_.ServerSettings().Update([](TServerSettings& s) { s.CharLimit = "58"; });
  auto d = Show();
  ASSERT_TRUE(LogIn(*d, "demo", "demo123"));
  EXPECT_EQ(d->Controller().state(), State::kDone);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(CallsOf("DoAction", 250), 1);
  EXPECT_EQ(context_.ServerSettings().Snapshot().CharLimit, "70");
  EXPECT_EQ(context_.LoginState().Snapshot().MMSMaxLength, 38);
  EXPECT_NE(testing_support::ReadErrorLogFile().find("【登录其他信息获取(250)】\r\n202 您的余额不足,请及时充值!"),
            std::string::npos);
}

TEST_F(LoginE2eTest, SecondProgramForTheSameAccountIsRefused) {
  // Holding the account lock here plays another running program with the same account; the lock
  // lasts until the reset below.
  auto other_program = TryLockAccount(setup_.LockDir, "demo@quillon.example");
  ASSERT_TRUE(other_program.has_value());
  auto d = Show();
  QStringList seen;
  QString line_under_message = "(no message)";
  // While the message box is up, this records the dialog's error line and then escapes the box.
  const auto read_line_and_escape = [&](QWidget* w) {
    line_under_message = d->lbError->text();
    testing::Escape(w);
  };
  // WithModals runs the handler on each modal shown during the login and collects the modals'
  // texts in seen.
  testing::WithModals({read_line_and_escape}, [&] { return LogIn(*d, "demo", "demo123"); }, &seen);
  EXPECT_EQ(seen, QStringList{"对不起,同一账户的程序只能打开一个!"});
  // The check is over: the line says so under the message and after it.
  EXPECT_EQ(line_under_message, "");
  EXPECT_EQ(d->lbError->text(), "");
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(CallsOf("DoAction", 250), 0);
  EXPECT_EQ(ReadHistory(setup_.HistoryPath).LastLogin, "");

  other_program.reset();  // that program ended
  ASSERT_TRUE(LogIn(*d, "demo", "demo123"));
  EXPECT_EQ(d->result(), QDialog::Accepted);
}

}  // namespace
}  // namespace quillon
