/*
 * Tests the login dialog against a provider simulator that each fixture starts in its constructor.
 * Show builds a dialog from the simulator's settings and a history file inside a temporary program
 * folder, and it records links in opened_ instead of opening them. Submit fills both fields,
 * clicks OK and polls until no check is running. IdentityCalls counts the requests the simulator
 * received. All dialogs in one test share sim_, program_ and opened_, so a name one dialog
 * remembers is offered by the next.
 */
#include "addin/login_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "platform/temp_dir.h"
#include "screenshot_check.h"
#include "tools/provider_sim/simulator.h"

namespace quillon::addin {
namespace {

using sim::TReplyRule;
using namespace std::chrono_literals;

// Builds a QString from UTF-8, so that the non-ASCII expected texts compare equal to the dialog's
// label text.
QString Q(const char* text) { return QString::fromUtf8(text); }

class AddInLoginDialogTest : public ::testing::Test {
 protected:
  // The simulator must be running before any Show, because Show copies its settings.
  AddInLoginDialogTest() { sim_.Start(); }

  std::unique_ptr<TfrmLogin> Show() {
    TfrmLogin::Options options;
    options.Settings = sim_.Settings();
    // The history file sits in the test's own temporary folder, so remembered names never carry
    // over from one test to another.
    options.HistoryPath = program_.path().string() + "/Data/SMSOrel.ini";
    // Returning true reports the link as opened; the test only inspects the collected URLs.
    options.OpenLink = [this](std::string_view url) {
      opened_.emplace_back(url);
      return true;
    };
    auto dialog = std::make_unique<TfrmLogin>(std::move(options));
    dialog->show();
    // EXPECT instead of ASSERT, because gtest allows ASSERT only in functions that return void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }

  // Types the account, presses OK and waits until the check has answered.
  static void Submit(TfrmLogin& d, const char* name, const char* password) {
    d.cboUserName->setEditText(Q(name));
    d.edtUserPwd->setText(Q(password));
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    // For blank fields no check starts, so the condition holds at once; otherwise the wait gives
    // up after 20 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Checking(); }, 20000));
  }

  std::size_t IdentityCalls() const {
    std::size_t n = 0;
    // The bool adds one for each call to that service since Start, over every dialog of the test.
    for (const auto& call : sim_.Calls()) n += call.Service == "Service_VDS3rd";
    return n;
  }

  sim::ProviderSimulator sim_;
  platform::TempDir program_{"addin-login"};
  std::vector<std::string> opened_;
};

TEST_F(AddInLoginDialogTest, BlankFieldsAskForThemAndSendNothing) {
  struct Case {
    const char* name;
    const char* password;
    const char* message;
    bool focus_on_name;
  } cases[] = {
      {"", "demo123", "请您输入用户名称！", true},
      {"   ", "demo123", "请您输入用户名称！", true},
      {"demo", "", "请您输入用户密码！", false},
      {"demo", "  ", "请您输入用户密码！", false},
  };
  // Each case gets a fresh dialog, so focus and message never leak from the previous case; names
  // or passwords of only blanks count as missing.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.name + "] [" + c.password + "]");
    auto d = Show();
    d->activateWindow();
    Submit(*d, c.name, c.password);
    EXPECT_EQ(d->lblMsg->text(), Q(c.message));
    EXPECT_TRUE(d->isVisible());
    // Focus lands on the password box only for a missing password; for a missing name it must be
    // elsewhere.
    EXPECT_EQ(QApplication::focusWidget() == d->edtUserPwd, !c.focus_on_name);
  }
  // Zero calls over all four cases proves that a blank field stops the dialog before any request.
  EXPECT_EQ(IdentityCalls(), 0u);
}

// Each answer of the identity service shows the add-in's own text and
// keeps the dialog open.
TEST_F(AddInLoginDialogTest, RefusalsShowTheirTexts) {
  sim::TSimAccount no_jid{"nojid", "pw1", "P2"};
  sim_.SetAccount(no_jid);
  struct Case {
    const char* name;
    std::optional<TReplyRule> rule;
    const char* login;
    const char* message;
  } cases[] = {
      {"12 unknown user", TReplyRule::AnswerCode(12), "demo", "用户名不存在"},
      {"13 wrong password", TReplyRule::AnswerCode(13), "demo", "密码不正确"},
      {"14 locked", TReplyRule::AnswerCode(14), "demo", "用户名被锁定"},
      {"an unknown code", TReplyRule::AnswerCode(99), "demo", "网络超时,登陆失败"},
      {"a reply without a code", TReplyRule::BrokenReply(), "demo", "用户名不存在"},
      {"a dropped connection", TReplyRule::DropConnection(), "demo", "网络超时,登陆失败"},
      {"a SOAP fault", TReplyRule::Fault(), "demo", "网络超时,登陆失败"},
      {"11 without a JID", std::nullopt, "nojid", "登录失败，无法获取用户信息！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rules are cleared first, so the last case, which sets none, gets the simulator's plain
    // answer for the nojid account.
    sim_.ClearRules();
    if (c.rule) sim_.SetRule("GetUserInfo", 0, *c.rule);
    auto d = Show();
    // Only the demo login uses demo123; the nojid case must send the password of the account set
    // above.
    Submit(*d, c.login, c.login == std::string("demo") ? "demo123" : "pw1");
    EXPECT_EQ(d->lblMsg->text(), Q(c.message));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
  }
  // None of these refusals may open a link.
  EXPECT_TRUE(opened_.empty());
}

TEST_F(AddInLoginDialogTest, AnAccountWithoutTheClientRightIsRefusedWithItsPurchaseLink) {
  sim::TSimAccount account{"norights", "pw2", "P3", "nr@quillon.example", "U3", "A3", "无权限"};
  // The account is given only module "2", which the test expects to be refused.
  account.Modules = {{"2", "sms", "s"}};
  sim_.SetAccount(account);
  auto d = Show();
  Submit(*d, "norights", "pw2");
  EXPECT_EQ(d->lblMsg->text(), Q("您还没有开通此权限，"));
  EXPECT_TRUE(d->isVisible());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_THAT(opened_[0], ::testing::StartsWith("http"));
  // %3D is the percent-encoded '=', so the link carries the parameter in encoded form.
  EXPECT_THAT(opened_[0], ::testing::HasSubstr("pro_id%3D12"));
}

TEST_F(AddInLoginDialogTest, ASuccessClosesTheDialogWithTheAccountAndRemembersTheName) {
  auto d = Show();
  QSignalSpy accepted(d.get(), &QDialog::accepted);
  // The name is padded with blanks; LoginName below must come back trimmed.
  Submit(*d, " demo ", "demo123");
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_FALSE(d->isVisible());
  const TUserInfo& user = d->UserInfo();
  EXPECT_EQ(user.JID, "demo@quillon.example");
  EXPECT_EQ(user.LoginName, "demo");
  EXPECT_EQ(user.Password, "demo123");
  EXPECT_EQ(user.Module2Account, "sms-account");
  EXPECT_EQ(user.Module22Password, "mms-secret");
  EXPECT_EQ(user.PID, "P1001");

  // The next dialog offers the name and asks for the password.
  auto again = Show();
  again->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(again.get()));
  EXPECT_EQ(again->cboUserName->currentText(), Q("demo"));
  // A count of one means the successful name was stored once.
  EXPECT_EQ(again->cboUserName->count(), 1);
  EXPECT_EQ(QApplication::focusWidget(), again->edtUserPwd);
}

TEST_F(AddInLoginDialogTest, EnterMovesOnAndANewNameClearsThePassword) {
  auto d = Show();
  d->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
  d->cboUserName->setFocus();
  QTest::keyClicks(d->cboUserName, "demo");
  QTest::keyClick(d->cboUserName, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), d->edtUserPwd);
  // Enter only moves the focus; it must not add the typed name to the drop-down list.
  EXPECT_EQ(d->cboUserName->count(), 0) << "Enter adds nothing to the list";
  // Enter in the password box presses OK: here it asks for the password.
  QTest::keyClick(d->edtUserPwd, Qt::Key_Return);
  EXPECT_EQ(d->lblMsg->text(), Q("请您输入用户密码！"));
  QTest::keyClicks(d->edtUserPwd, "x");
  // Typing in the password box clears the message.
  EXPECT_EQ(d->lblMsg->text(), "");
  d->lblMsg->setText("msg");
  d->cboUserName->setEditText(Q("other"));
  // Changing the name clears both the password and the message.
  EXPECT_EQ(d->edtUserPwd->text(), "");
  EXPECT_EQ(d->lblMsg->text(), "");
}

// A slow identity service leaves the window responsive; closing the dialog
// ends the call without waiting for the service.
TEST_F(AddInLoginDialogTest, StaysResponsiveWhileCheckingAndClosingEndsTheCall) {
  // The 60 s wait keeps the check running for the whole test, unless closing the dialog ends it.
  sim_.SetRule("GetUserInfo", 0, TReplyRule::Wait(60s));
  auto d = Show();
  d->cboUserName->setEditText(Q("demo"));
  d->edtUserPwd->setText(Q("demo123"));
  QTest::mouseClick(d->btnOK, Qt::LeftButton);
  ASSERT_TRUE(d->Checking());
  EXPECT_FALSE(d->btnOK->isEnabled());
  // A missing override cursor is mapped to the arrow cursor, so the comparison fails instead of
  // dereferencing null.
  EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
            Qt::WaitCursor);

  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  // Ten ticks of a 10 ms timer within 5 s show that the event loop keeps running during the check.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 10; }, 5000)) << "the window thread kept running";
  EXPECT_TRUE(d->Checking());

  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(d->btnCancel, Qt::LeftButton);
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  d.reset();  // joins the check
  // The 30 s limit lies well below the 60 s wait, so only an ended call can pass.
  EXPECT_LT(clock.elapsed(), 30000) << "the call ended long before the service's answer";
}

TEST_F(AddInLoginDialogTest, Screenshot) {
  auto d = Show();
  d->cboUserName->setEditText(Q("demo"));
  d->lblMsg->setText(Q("用户名被锁定"));
  EXPECT_EQ(d->windowTitle(), Q("3GQuillon-用户验证"));
  EXPECT_EQ(d->size(), QSize(341, 199));
  EXPECT_FALSE(d->pnlTop->isVisible());
  EXPECT_FALSE(d->Panel2->isVisible());
  testing::SaveAndCheckScreenshot(*d, testing::ScreenshotDir() / "addin-login-dialog.png");
}

}  // namespace
}  // namespace quillon::addin
