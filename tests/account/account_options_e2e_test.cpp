// The account options and the notices in the main program against the
// provider simulator: the login-password and friendly-name changes at its
// identity service, the address book's password kept across a start and
// asked for before the address book, and the day notice after a login.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>

#include "app/account/cust_pwd_set_dialog.h"
#include "app/account/my_option_controller.h"
#include "app/account/sms_my_option_page.h"
#include "app/account/sms_notice.h"
#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/program_pages.h"
#include "core/db/customer_password.h"
#include "core/db/data_module.h"
#include "core/db/user_files.h"
#include "core/config/paths.h"
#include "core/services/local_time.h"
#include "e2e_support.h"
#include "platform/file_io.h"
#include "qt_test_support.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;


// Records what the controller shows; every question is answered yes.
struct RecordingView : TMyOptionView {
  // Holds every Alert text in call order, so comparing it to a one-element vector also checks that
  // exactly one alert appeared.
  std::vector<std::string> alerts;
  // Keeps the last text per field; a later SetFieldText for the same field overwrites the earlier
  // one.
  std::map<TMyOptionField, std::string> fields;
  // Holds the field from the most recent FocusField and stays empty until the controller first
  // asks for focus.
  std::optional<TMyOptionField> focused;
  void Alert(const std::string& text, bool) override { alerts.push_back(text); }
  bool Confirm(const std::string&) override { return true; }
  void FocusField(TMyOptionField field, bool) override { focused = field; }
  void SetFieldText(TMyOptionField field, const std::string& text) override { fields[field] = text; }
  void SetBusy(bool) override {}
  void SetBoxChecked(TCustBox, bool) override {}
  void SetCustOldEnabled(bool) override {}
  // Any flow that needs the customer-password dialog or a typed password gets no value from this
  // view.
  bool RunCustPwdSet() override { return false; }
  std::optional<std::string> AskPassword(const std::string&, const std::string&) override { return std::nullopt; }
};

// Extends the provider fixture with two helpers. One drives identity changes through the options
// controller. The other logs in through the real login dialog and opens a fresh main window. The
// test keeps that window and the threads that serve its notices.
class AccountOptionsE2eTest : public testing::ProviderFixture {
 protected:
  // The window is given a raw pointer to the notice threads, so it is destroyed first; the threads
  // must outlive it.
  ~AccountOptionsE2eTest() override {
    window_.reset();
    notice_threads_.reset();
  }

  // The identity changes as the page makes them, with short time-outs.
  TMyOptionServices IdentityServices() {
    TMyOptionServices s;
    // Reads a fresh snapshot of the server settings at each call, so settings changed between
    // cases are used. The one-second time-outs keep the dropped-connection case short.
    s.ChangeIdentity = [this](std::stop_token stop, const TIdentityChange& change) {
      TWebAuthOptions options;
      options.Timeouts = {1000ms, 1000ms};
      return RunIdentityChange(context_.ServerSettings().Snapshot(), change, std::move(stop), options);
    };
    return s;
  }
  // Sets the account the controller treats as logged in; tests then read the same login state back
  // to see what a change did.
  void LoginStateOf(const std::string& name, const std::string& password) {
    context_.LoginState().Update([&](T3GInfo& l) {
      l.LoginName = name;
      l.Password = password;
    });
  }
  // Waits up to ten seconds for the controller's background work, pumping Qt events meanwhile. An
  // ASSERT in a void helper only leaves the helper, so the calling test carries on after a
  // time-out.
  void Settle(TMyOptionController& c) { ASSERT_TRUE(QTest::qWaitFor([&] { return !c.Busy(); }, 10000)); }

  // A login through the dialog into a new main window; `before` runs on the
  // window before its start-up.
  TfrmQuillon& LoggedIn(TMainTimerIntervals intervals = {50ms, 60s, 60s},
                        std::function<void(TfrmQuillon&)> before = {}) {
    // Any window from an earlier call is destroyed before its notice threads are replaced below,
    // because it still points at them.
    window_.reset();
    std::string error;
    // The running binary's folder is found through /proc and handed to PrepareProgramFolder.
    const std::string bin = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_TRUE(PrepareProgramFolder(testing::Folder(program_), sim_.Settings(), bin, &error)) << error;
    context_.LoginState().Update([](T3GInfo& l) { l.NoCommandLine = 1; });
    // The connection factory opens a worker connection on the current window's user database. It
    // throws while no window or database exists yet.
    notice_threads_ = std::make_unique<TAccountThreads>(MakeAccountEnv(context_, dispatcher_, [this] {
      if (!window_ || !window_->DataModule()) throw std::runtime_error("no user database yet");
      return window_->DataModule()->OpenWorkerConnection();
    }));
    TfrmQuillon::Options options;
    options.ProgramDir = testing::Folder(program_);
    options.LockDir = locks_.path();
    options.Services = Services();
    // Update checks are switched off so start-up makes no such call.
    options.Services.StartUpdateCheck = {};
    options.Services.StopUpdateCheck = {};
    // Answers the login dialog automatically as demo with demo123 and presses OK, so StartUp goes
    // on as that account.
    options.OnLoginShown = [](TfrmSMSLogin& d) {
      d.cboUserName->setCurrentText("demo");
      d.edtUserPwd->setText("demo123");
      QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    };
    // The window only borrows this pointer; notice_threads_ owns the threads.
    options.AccountThreads = notice_threads_.get();
    options.Intervals = intervals;
    window_ = std::make_unique<TfrmQuillon>(context_, dispatcher_, std::move(options));
    RegisterProgramPages(*window_, context_, dispatcher_);
    window_->SetNoticeHooks(ProgramNoticeHooks(*window_, context_, *notice_threads_));
    // Runs after the pages and notice hooks are registered but before StartUp, so a test can
    // replace a page first.
    if (before) before(*window_);
    EXPECT_TRUE(window_->StartUp());
    window_->show();
    return *window_;
  }
  // Derived from the current server settings; saving and loading the customer password must both
  // use it.
  std::string Key() { return MakeCipherKey(context_.ServerSettings().Snapshot()); }

  platform::TempDir program_, locks_;
  std::unique_ptr<TAccountThreads> notice_threads_;
  std::unique_ptr<TfrmQuillon> window_;
};

TEST_F(AccountOptionsE2eTest, PasswordChangeAtTheIdentityService) {
  struct Case {
    const char* Name;
    std::string Current;  // the password the login state holds
    std::optional<sim::TReplyRule> Rule;
    std::string Alert;
    std::string StateAfter;
  };
  // Each case sets the UpdatePassword reply, the password the login state holds, the single alert
  // expected and the password the state holds afterwards. Cases share the simulator account, and
  // only the last one changes it, so the first two still find demo123 there.
  const std::vector<Case> cases = {
      // The account's password was changed elsewhere since this login.
      {"refused", "stale-pw", std::nullopt, "对不起,此用户已存在", "stale-pw"},
      {"no answer", "demo123", sim::TReplyRule::DropConnection(), "网络超时,请重试!", "demo123"},
      {"accepted", "demo123", std::nullopt, "密码修改成功，下次登录请您使用新的密码!", "新pw-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty rule restores normal replies, undoing the dropped connection of the case before.
    sim_.SetRule("UpdatePassword", 0, c.Rule.value_or(sim::TReplyRule{}));
    LoginStateOf("demo", c.Current);
    RecordingView view;
    TMyOptionController controller(context_, dispatcher_, IdentityServices(), view);
    // The new password is padded with spaces but the confirmation is not. The accepted case
    // expects the trimmed 新pw-2 in both the login state and the simulator.
    controller.SubmitPasswordChange(c.Current, " 新pw-2 ", "新pw-2");
    Settle(controller);
    EXPECT_EQ(view.alerts, std::vector<std::string>{c.Alert});
    EXPECT_EQ(context_.LoginState().Snapshot().Password, c.StateAfter);
    EXPECT_EQ(sim_.Account("demo")->Password, c.StateAfter == "新pw-2" ? "新pw-2" : "demo123");
  }
  // After the loop the service accepts only the new password.
  EXPECT_TRUE(TSMSWebAuth::CheckLogin(sim_.Settings(), "demo", "新pw-2").Success);
  EXPECT_FALSE(TSMSWebAuth::CheckLogin(sim_.Settings(), "demo", "demo123").Success);
}

// With the diagnostic trace on, a change that fails and one that succeeds
// leave neither the old nor the new password in the log.
TEST_F(AccountOptionsE2eTest, NoPasswordReachesTheLog) {
  // An empty file at this path turns the trace on; it is removed at the end.
  const std::string trace_switch = ProgramDir() + "yb.db";
  ASSERT_TRUE(platform::WriteFileBytes(trace_switch, ""));
  // The failing change is traced before the successful one. Each round resets the login state and
  // the simulator account to old-secret-1, so both rounds start alike.
  for (bool drop : {true, false}) {
    sim_.SetRule("UpdatePassword", 0, drop ? sim::TReplyRule::DropConnection() : sim::TReplyRule{});
    LoginStateOf("demo", "old-secret-1");
    sim::TSimAccount account = *sim_.Account("demo");
    account.Password = "old-secret-1";
    sim_.SetAccount(account);
    RecordingView view;
    TMyOptionController controller(context_, dispatcher_, IdentityServices(), view);
    controller.SubmitPasswordChange("old-secret-1", "new-secret-2", "new-secret-2");
    Settle(controller);
    // Each round, failed or not, must end with exactly one alert.
    ASSERT_EQ(view.alerts.size(), 1u);
  }
  EXPECT_EQ(context_.LoginState().Snapshot().Password, "new-secret-2");
  // A missing log reads as empty, which also passes the checks below.
  const std::string log = platform::ReadFileBytes(ProgramDir() + "Error.Log").value_or("");
  EXPECT_EQ(log.find("old-secret-1"), std::string::npos);
  EXPECT_EQ(log.find("new-secret-2"), std::string::npos);
  fs::remove(trace_switch);
}

TEST_F(AccountOptionsE2eTest, FriendlyNameChange) {
  LoginStateOf("demo", "demo123");
  RecordingView view;
  TMyOptionController controller(context_, dispatcher_, IdentityServices(), view);
  // The same alert covers each of the characters ' > < and \.
  const std::string bad = "您输入新登录名格式不正确!\n不能含有以下字符 \"'、\\、<>\"";
  struct Refusal {
    std::string Name, Alert;
  };
  // A blank name gets its own alert, and every refusal puts focus on the new-name field.
  const std::vector<Refusal> refusals = {
      {"  ", "请您输入新登录名!"}, {"a'b", bad}, {"a>b", bad}, {"a<b", bad}, {"a\\b", bad}};
  for (const Refusal& r : refusals) {
    view.alerts.clear();
    controller.SubmitLoginNameChange(r.Name);
    EXPECT_EQ(view.alerts, std::vector<std::string>{r.Alert}) << r.Name;
    EXPECT_EQ(view.focused, TMyOptionField::kNewLoginName);
  }
  // These refusals happen before any request: the service saw no UpdateLoginName call.
  EXPECT_EQ(CallsOf("UpdateLoginName"), 0);

  // A second account named taken makes the service refuse that name.
  sim_.SetAccount({"taken", "pw", "P5"});
  view.alerts.clear();
  controller.SubmitLoginNameChange("taken");
  Settle(controller);
  EXPECT_EQ(view.alerts, std::vector<std::string>{"此友好登录名已存在,请重新输入!"});

  view.alerts.clear();
  // The spaces are trimmed: the login state, the old-name field and the simulator all hold 新名字
  // without them.
  controller.SubmitLoginNameChange(" 新名字 ");
  Settle(controller);
  EXPECT_EQ(view.alerts,
            std::vector<std::string>{"登录名修改成功，下次登录请您使用新的登录名!\r\n注：登录系统不能再使用原登录名"});
  EXPECT_EQ(context_.LoginState().Snapshot().LoginName, "新名字");
  EXPECT_EQ(view.fields[TMyOptionField::kOldLoginName], "新名字");
  EXPECT_TRUE(sim_.Account("新名字"));
}

TEST_F(AccountOptionsE2eTest, TheStoredPasswordIsLoadedAtStartUp) {
  // Both an enabled and a disabled stored password are checked; the disabled one must still bring
  // its text back.
  for (const TCustomerPassword& stored : {TCustomerPassword{true, "门禁-1"}, TCustomerPassword{false, "keep"}}) {
    TfrmQuillon& first = LoggedIn();
    ASSERT_TRUE(SaveCustomerPassword(first.DataModule()->ASQLite3DB(), stored.On, stored.Password, Key()));
    // Clearing the in-memory copy means the values checked after the next login can only come from
    // the database read at start-up.
    context_.LoginState().Update([](T3GInfo& l) {
      l.CustDataPasswordOn = 0;
      l.CustDataPassword.clear();
    });
    // Destroys the first window and starts a new one through the same login.
    LoggedIn();
    const T3GInfo login = context_.LoginState().Snapshot();
    EXPECT_EQ(login.CustDataPasswordOn, stored.On ? 1 : 0);
    EXPECT_EQ(login.CustDataPassword, stored.Password);
  }
}

TEST_F(AccountOptionsE2eTest, APasswordSetOnThePageGuardsTheAddressBook) {
  // Before start-up, the customers page is replaced by a plain label, so the test sees only the
  // password guard.
  TfrmQuillon& w = LoggedIn({50ms, 60s, 60s}, [](TfrmQuillon& window) {
    TModulePage book;  // the address book stands in
    book.Create = [](QWidget* panel) { return new QLabel("address book", panel); };
    window.RegisterPage(kModuleCustomers, book);
  });
  ASSERT_TRUE(w.SwitchModule(kModuleMyOption));
  auto* page = dynamic_cast<TfrmSMSMyOption*>(w.findChild<QWidget*>("frmSMSMyOption"));
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->chkCustPwdSet->isChecked());
  // Clicking the box opens the dialog; the handler types book-pw twice and presses OK, then the
  // action waits until the controller is idle.
  testing::WithModals({[](QWidget* d) {
                        auto* dialog = dynamic_cast<TfrmCustPwdSet*>(d);
                        ASSERT_NE(dialog, nullptr);
                        QTest::keyClicks(dialog->edtCustNew, "book-pw");
                        QTest::keyClicks(dialog->edtCustNewAgain, "book-pw");
                        QTest::mouseClick(dialog->btnCustOK, Qt::LeftButton);
                      }},
                      [&] {
                        page->chkCustPwdSet->click();
                        return QTest::qWaitFor([&] { return !page->Controller().Busy(); }, 5000);
                      });
  // Waits again so the save has finished before the box and the database are checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Controller().Busy(); }, 5000));
  EXPECT_TRUE(page->chkCustPwdSet->isChecked());
  // The password is stored as switched on, under the settings-derived key.
  EXPECT_EQ(LoadCustomerPassword(w.DataModule()->ASQLite3DB(), Key()), (TCustomerPassword{true, "book-pw"}));

  QStringList seen;
  // A wrong answer brings an alert whose first button is pressed. The switch fails, and seen
  // collects that alert's text.
  EXPECT_FALSE(testing::WithModals({testing::AnswerInput("wrong"), testing::PressFirst},
                                   [&] { return w.SwitchModule(kModuleCustomers); }, &seen));
  EXPECT_EQ(seen, QStringList{"您输入的密码不正确！"});
  EXPECT_EQ(w.CurrentModule(), kModuleMyOption);
  // The right password opens the address book.
  EXPECT_TRUE(testing::WithModals({testing::AnswerInput("book-pw")}, [&] { return w.SwitchModule(kModuleCustomers); }));
  EXPECT_EQ(w.CurrentModule(), kModuleCustomers);
}

TEST_F(AccountOptionsE2eTest, ADueDayShowsTheNoticeWithTheBirthdays) {
  const TLocalTime now = LocalNow();
  char today[16], birth[16];
  std::snprintf(today, sizeof today, "%04d-%02d-%02d", now.Year, now.Month, now.Day);
  // Both strings take today's month and day, so the contacts' birthday falls on the test day
  // whatever the year.
  std::snprintf(birth, sizeof birth, "1985-%02d-%02d", now.Month, now.Day);
  // Replaces the phone list with two contacts in group 1 whose birthday is today.
  auto seed = [&](TfrmQuillon& window) {
    db::Connection& db = window.DataModule()->ASQLite3DB();
    db.Execute("delete from t_PhoneList");
    for (auto [name, number] : {std::pair{"寿星甲", "13800000011"}, std::pair{"寿星乙", "13800000012"}}) {
      db.Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum, Cust_Birth) values (1, ?, ?, ?)",
                 {name, number, birth});
    }
  };
  // Returns the first visible notice among the top-level widgets, or null.
  auto find_notice = []() -> TfrmSMSNotice* {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* n = dynamic_cast<TfrmSMSNotice*>(w); n && n->isVisible()) return n;
    }
    return nullptr;
  };

  // A date written today keeps the notice away.
  {
    TfrmQuillon& w = LoggedIn({50ms, 60s, 60s});
    seed(w);
    const std::string user_dir = context_.LoginState().Snapshot().UserDir;
    // Today's date under 3GNotice/Notice marks the notice as already shown, so the tick below
    // shows nothing within 1.5 s. The value is cleared afterwards so the next login starts without
    // it.
    TUserFiles(user_dir).WriteUserConfig("3GNotice", "Notice", today);
    // Calls the timer handler directly instead of waiting the interval.
    w.Timers().OnTimerNotify();
    QTest::qWait(1500);
    EXPECT_EQ(find_notice(), nullptr);
    TUserFiles(user_dir).WriteUserConfig("3GNotice", "Notice", "");
  }
  TfrmQuillon& w = LoggedIn({50ms, 60s, 60s});
  seed(w);
  w.Timers().OnTimerNotify();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find_notice() != nullptr; }, 10000));
  TfrmSMSNotice* shown = find_notice();
  EXPECT_TRUE(shown->pnlToday->isVisibleTo(shown));
  // The names are joined by a comma in insertion order.
  EXPECT_EQ(shown->lbDayMan->text(), "寿星甲,寿星乙");
  // Activating the birthday-send link switches to group send and closes the notice within two
  // seconds.
  emit shown->lbBirthSendDay->linkActivated("#");
  EXPECT_EQ(w.CurrentModule(), kModuleGroupSend);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find_notice() == nullptr; }, 2000));

  // A notice still up goes with the main window.
  w.NoticeHooks().ShowDayNotice(&w);
  // A QPointer turns null when its widget is deleted, which shows that the notice went with the
  // window.
  QPointer<QWidget> again = find_notice();
  ASSERT_TRUE(again);
  window_.reset();
  EXPECT_TRUE(again.isNull());
}

}  // namespace
}  // namespace quillon
