/*
 * Tests TLoginController with three helpers. FakeView records every view call. FakeProvider
 * answers the identity check and holds account information requests. QueueDispatcher is drained by
 * the tests to deliver worker answers. The fixture's Login helper submits and runs the dispatcher
 * until the check is over. History files, saved passwords and account locks live in temporary
 * folders, so tests read results back from disk.
 */
#include "app/login_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/account_lock.h"
#include "core/ui/dispatcher.h"
#include "test_support.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::FakeProvider;

// Records what the controller asks of its dialog.
struct FakeView : TLoginView {
  // Every message line shown, in order, with its error flag.
  std::vector<std::pair<std::string, bool>> messages;
  std::string activation;
  bool link_offered = false;
  std::string focus;
  // Each SetChecking call in order; a finished check records true then false.
  std::vector<bool> checking;
  bool input_enabled = true;
  std::vector<std::string> alerts;
  std::vector<std::string> line_at_alert;  // the message line while each alert is up
  int finished = 0;

  void ShowLoginMessage(const std::string& text, bool is_error) override { messages.emplace_back(text, is_error); }
  void ShowActivation(const std::string& text, bool offer_link) override {
    activation = text;
    link_offered = offer_link;
  }
  void HideActivation() override { activation.clear(), link_offered = false; }
  void FocusUserName() override { focus = "name"; }
  void FocusPassword() override { focus = "password"; }
  void SetChecking(bool on) override { checking.push_back(on); }
  void SetInputEnabled(bool on) override { input_enabled = on; }
  void Alert(const std::string& text) override {
    alerts.push_back(text);
    // Read when the alert arrives, so a test can see whether the check message was cleared first.
    line_at_alert.push_back(LastMessage());
  }
  void Finish() override { ++finished; }
  // Gives empty text when nothing was shown, so comparisons need no empty-list check.
  std::string LastMessage() const { return messages.empty() ? "" : messages.back().first; }
};

class LoginControllerTest : public ::testing::Test {
 protected:
  // History lives under the program folder's Data folder and locks in their own temporary folder,
  // so each test starts with no history and no held locks.
  LoginControllerTest() : context_(testing::QuietContext()) {
    setup_.ProgramDir = testing::Folder(program_);
    setup_.HistoryPath = setup_.ProgramDir + "Data/SMSOrel.ini";
    setup_.LockDir = locks_.path();
  }

  // with_account_info decides whether the services include an account information step; a test
  // that needs none passes false.
  std::unique_ptr<TLoginController> MakeController(bool with_account_info = true) {
    return std::make_unique<TLoginController>(context_, dispatcher_, provider_.Services(with_account_info), setup_,
                                              view_);
  }
  // Submits and waits for the identity service's answer.
  void Login(TLoginController& c, const std::string& name, const std::string& password, bool remember = false,
             const std::vector<std::string>& listed = {}) {
    c.Submit(name, password, remember, listed);
    // Waits only for the check. A successful login then stays in kFetching until the test answers
    // pending_info.
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return c.state() != TLoginController::State::kChecking; }));
  }
  TLoginHistory History() const { return ReadHistory(setup_.HistoryPath); }

  platform::TempDir program_, locks_;
  TLoginSetup setup_;
  AppContext context_;
  QueueDispatcher dispatcher_;
  FakeProvider provider_;
  FakeView view_;
};

// Whitespace-only fields count as empty because the controller trims. Each case must leave it
// idle, send no request and never set the checking state.
TEST_F(LoginControllerTest, EmptyFieldsAreRefusedBeforeAnyCall) {
  struct Case {
    std::string name, password, message, focus;
  } cases[] = {
      {"", "pw", "请您输入用户名", "name"},
      {"  \t", "pw", "请您输入用户名", "name"},
      {"demo", "", "请您输入密码", "password"},
      {"demo", "   ", "请您输入密码", "password"},
  };
  auto c = MakeController();
  for (const auto& k : cases) {
    c->Submit(k.name, k.password, false, {});
    EXPECT_EQ(view_.LastMessage(), k.message);
    EXPECT_TRUE(view_.messages.back().second);
    EXPECT_EQ(view_.focus, k.focus);
    EXPECT_EQ(c->state(), TLoginController::State::kIdle);
  }
  EXPECT_TRUE(provider_.requests.empty());
  EXPECT_TRUE(view_.checking.empty());
}

TEST_F(LoginControllerTest, RefusalsLeaveTheDialogIdleAndTheHistoryUntouched) {
  struct Case {
    const char* what;
    std::function<TLoginCheck(const TLoginRequest&)> answer;  // empty: the call throws
    std::string message;
    std::string activation;
    bool link = false;
  } cases[] = {
      {"wrong password", [](const TLoginRequest&) { return TLoginCheck{false, "密码不正确", {}}; }, "密码不正确", "", false},
      {"network error", nullptr, "网络超时，登录失败", "", false},
      {"refusal without a text", [](const TLoginRequest&) { return TLoginCheck{false, "", {}}; }, "登录失败", "",
       false},
      {"no JID",
       [](const TLoginRequest& r) { return FakeProvider::Success(r, ""); },
       "登录失败,无法获取用户信息", "", false},
      {"JID that cannot name a folder",
       [](const TLoginRequest& r) { return FakeProvider::Success(r, "../u1"); },
       "登录失败,无法获取用户信息", "", false},
      {"right not opened",
       [](const TLoginRequest&) {
         // Text before the '|' is shown; the part after it becomes the link.
         return TLoginCheck{false, "您还没有开通此权限，|https://provider.example/buy?jid=u1", {}};
       },
       "", "您还没有开通此权限，", true},
      {"right not opened, link that is no web address",
       [](const TLoginRequest&) { return TLoginCheck{false, "您还没有开通此权限，|file:///etc/passwd", {}}; },
       "", "您还没有开通此权限，", false},
  };
  // One controller serves every case, which works because each refusal returns it to idle.
  auto c = MakeController();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh view, so each case's messages and checking calls are counted alone.
    view_ = FakeView{};
    provider_.answer = k.answer;
    Login(*c, "demo", "pw");
    EXPECT_EQ(c->state(), TLoginController::State::kIdle);
    // Every outcome, a thrown call included, sets checking on and then off.
    EXPECT_THAT(view_.checking, ElementsAre(true, false));
    EXPECT_EQ(view_.messages.front(), std::make_pair(std::string("正在检测用户名和密码..."), false));
    if (k.activation.empty()) {
      EXPECT_EQ(view_.messages.back(), std::make_pair(k.message, true));
    } else {
      EXPECT_EQ(view_.activation, k.activation);
      EXPECT_EQ(view_.link_offered, k.link);
    }
    EXPECT_EQ(view_.finished, 0);
    EXPECT_EQ(provider_.info_started, 0);
    // No refusal reaches RememberUser, so no history was written.
    EXPECT_TRUE(History().LastLogin.empty());
  }
  // The last case's link stays stored even though it was not offered.
  EXPECT_EQ(c->ActivationLink(), "file:///etc/passwd");
}

TEST_F(LoginControllerTest, SuccessRemembersTheUserFillsTheLoginStateAndWaitsForTheAccountInformation) {
  // The program opens the user's databases while the information comes.
  std::vector<std::string> users_known;
  setup_.OnUserKnown = [&](const std::string& user_dir) { users_known.push_back(user_dir); };
  auto c = MakeController();
  // Padded name and password with the box ticked. The request is trimmed, while the history and
  // saved password keep the typed form.
  Login(*c, " demo ", " pw ", true, {"alice"});
  EXPECT_THAT(users_known, ElementsAre(setup_.ProgramDir + "Data/u1@example/"));
  ASSERT_EQ(provider_.requests.size(), 1u);
  EXPECT_EQ(provider_.requests[0].LoginName, "demo");  // sent trimmed
  EXPECT_EQ(provider_.requests[0].Password, "pw");
  EXPECT_EQ(provider_.requests[0].ServiceURL, context_.ServerSettings().Snapshot().VDS3rdURL);

  const T3GInfo login = context_.LoginState().Snapshot();
  EXPECT_EQ(login.JID, "u1@example");
  EXPECT_EQ(login.UserDir, setup_.ProgramDir + "Data/u1@example/");
  EXPECT_EQ(login.LoginName, "demo");
  EXPECT_EQ(login.Password, "pw");
  EXPECT_EQ(login.PID, "P1001");
  EXPECT_EQ(login.UserName, "演示用户");
  EXPECT_FALSE(login.ClientVersion.empty());
  // Each of the three services is set to 1.
  EXPECT_EQ(login.SMSService + login.MMSService + login.WapPushService, 3);

  // Fetching the account information: the fields are off until it ends.
  EXPECT_EQ(c->state(), TLoginController::State::kFetching);
  EXPECT_EQ(view_.LastMessage(), "正在获取用户相关信息...");
  EXPECT_FALSE(view_.input_enabled);
  ASSERT_EQ(provider_.info_started, 1);
  // Answers the held account information request, which ends the login.
  provider_.pending_info(true);
  EXPECT_TRUE(view_.input_enabled);
  EXPECT_EQ(view_.finished, 1);
  EXPECT_EQ(c->state(), TLoginController::State::kDone);

  // Remembered as typed (written while the information was fetched); the
  // password saved since the box is ticked.
  TLoginHistory history = History();
  EXPECT_EQ(history.LastLogin, " demo ");
  EXPECT_THAT(history.Names, ElementsAre("alice", " demo "));
  // The saved password deciphers back to the untrimmed value.
  EXPECT_EQ(c->SavedPassword(" demo "), " pw ");

  // The program keeps the account's lock.
  auto lock = c->TakeAccountLock();
  ASSERT_TRUE(lock.has_value());
  EXPECT_FALSE(TryLockAccount(setup_.LockDir, "u1@example").has_value());
}

TEST_F(LoginControllerTest, FailedAccountInformationGivesTheDialogBackForAnotherTry) {
  auto c = MakeController();
  Login(*c, "demo", "pw", false);
  // A failed fetch leaves the dialog idle and enabled. The history is already written because
  // OnAccountInfo joins the writer first.
  provider_.pending_info(false);
  EXPECT_EQ(view_.messages.back(), std::make_pair(std::string("获取用户相关信息失败"), true));
  EXPECT_TRUE(view_.input_enabled);
  EXPECT_EQ(c->state(), TLoginController::State::kIdle);
  EXPECT_EQ(History().LastLogin, "demo");  // written already

  // The second try keeps the lock it took and completes.
  Login(*c, "demo", "pw", false);
  // No alert means the second login reused its lock instead of colliding with it.
  EXPECT_TRUE(view_.alerts.empty());
  provider_.pending_info(true);
  EXPECT_EQ(view_.finished, 1);
}

TEST_F(LoginControllerTest, WithoutAnAccountInformationWorkerTheLoginCompletesAtOnce) {
  auto c = MakeController(false);
  Login(*c, "demo", "pw");
  EXPECT_EQ(view_.finished, 1);
  EXPECT_EQ(c->state(), TLoginController::State::kDone);
}

TEST_F(LoginControllerTest, SecondProgramForTheSameAccountIsRefused) {
  // The test holds the lock as a second program would.
  auto held = TryLockAccount(setup_.LockDir, "u1@example");
  ASSERT_TRUE(held.has_value());
  // The other program has the account's databases: this one opens none.
  int users_known = 0;
  setup_.OnUserKnown = [&](const std::string&) { ++users_known; };
  auto c = MakeController();
  Login(*c, "demo", "pw", true);
  EXPECT_EQ(users_known, 0);
  EXPECT_THAT(view_.alerts, ElementsAre("对不起,同一账户的程序只能打开一个!"));
  // The line no longer says that the check runs, neither under the alert
  // nor after it.
  EXPECT_THAT(view_.line_at_alert, ElementsAre(""));
  EXPECT_EQ(view_.LastMessage(), "");
  EXPECT_EQ(c->state(), TLoginController::State::kIdle);
  EXPECT_EQ(provider_.info_started, 0);
  // Locking comes before RememberUser, so a refused lock leaves no history.
  EXPECT_TRUE(History().LastLogin.empty());
  EXPECT_FALSE(c->TakeAccountLock().has_value());

  // Another account goes ahead.
  provider_.answer = [](const TLoginRequest& r) { return FakeProvider::Success(r, "u2@example"); };
  Login(*c, "demo2", "pw");
  EXPECT_EQ(provider_.info_started, 1);
}

TEST_F(LoginControllerTest, RememberedPasswordsFollowTheBox) {
  auto c = MakeController(false);
  Login(*c, "demo", "pw1", true);
  // Destroying the controller frees its lock and joins its history writer.
  c.reset();  // the program ends and lets the account go
  auto again = MakeController(false);
  TLoginController::TRemembered remembered = again->LoadHistory();
  EXPECT_THAT(remembered.Names, ElementsAre("demo"));
  EXPECT_EQ(remembered.LastLogin, "demo");
  EXPECT_EQ(remembered.Password, "pw1");

  // Unticked: no password stays for the name; other names keep theirs.
  SaveLoginPassword(setup_.HistoryPath, "alice", "apw", MakeCipherKey(TServerSettings{}));
  // Unticked, and demo already listed: the names stay as they are, demo's password is deleted and
  // alice's stays.
  Login(*again, "demo", "pw1", false, {"demo", "alice"});
  remembered = MakeController(false)->LoadHistory();
  EXPECT_THAT(remembered.Names, ElementsAre("demo", "alice"));
  EXPECT_EQ(remembered.Password, std::nullopt);
  EXPECT_EQ(again->SavedPassword("alice"), "apw");
}

TEST_F(LoginControllerTest, AnswerArrivingAfterTheDialogWentIsDropped) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Blocks until released, holding the controller in kChecking.
  provider_.answer = [released](const TLoginRequest& r) {
    released.wait();
    return FakeProvider::Success(r);
  };
  auto c = MakeController();
  c->Submit("demo", "pw", false, {});
  EXPECT_EQ(c->state(), TLoginController::State::kChecking);
  // Ignored because the state is not idle, as the single recorded request confirms.
  c->Submit("demo", "pw", false, {});  // a second OK while checking does nothing
  release.set_value();
  // The destructor expires alive_ and joins the worker, whose answer is queued by then.
  c.reset();  // waits for the worker
  const size_t messages = view_.messages.size();
  // The queued answer runs and changes nothing, since its closure finds alive_ gone.
  dispatcher_.RunPending();
  EXPECT_EQ(view_.messages.size(), messages);
  EXPECT_EQ(provider_.requests.size(), 1u);
  EXPECT_EQ(provider_.info_started, 0);
}

}  // namespace
}  // namespace quillon
