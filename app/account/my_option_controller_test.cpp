/*
 * Drives TMyOptionController against a recording fake view and fake services, and checks which
 * alert, focus and login-state change each user action produces. The fixture seeds the login
 * state, sends every identity and save call into a vector, and answers each call from a fixture
 * field. It builds the controller on first use. Asynchronous work runs through the
 * QueueDispatcher, so a test submits an action and then calls Settle to run queued tasks until the
 * controller is idle; checks that fail before any call is made are visible without settling. One
 * controller serves all the cases of a table, and each case resets the view and the records it
 * reads.
 */
#include "app/account/my_option_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config/app_context.h"
#include "core/ui/dispatcher.h"
#include "scratch_home.h"

namespace quillon {
namespace {

using F = TMyOptionField;

// Records what the controller shows and answers its questions from queues.
struct FakeView : TMyOptionView {
  std::vector<std::string> alerts;
  std::optional<F> focused;
  bool selected = false;
  std::map<F, std::string> fields;
  std::map<TCustBox, bool> boxes;
  // Each AskPassword call takes and removes the front answer, so a test queues one answer per
  // prompt it expects; nullopt plays a cancelled prompt.
  std::deque<std::optional<std::string>> password_answers;
  bool dialog_answer = false;
  int dialogs = 0;
  // Confirm gives this answer to every question, true unless a test sets it.
  bool confirm_answer = true;

  void Alert(const std::string& text, bool) override { alerts.push_back(text); }
  bool Confirm(const std::string&) override { return confirm_answer; }
  void FocusField(F field, bool select_all) override {
    focused = field;
    selected = select_all;
  }
  void SetFieldText(F field, const std::string& text) override { fields[field] = text; }
  void SetBusy(bool) override {}
  void SetBoxChecked(TCustBox box, bool checked) override { boxes[box] = checked; }
  void SetCustOldEnabled(bool) override {}
  // Counts dialog openings so a test can tell whether a handler ran again; dialog_answer plays the
  // user's OK (true) or cancel (false).
  bool RunCustPwdSet() override {
    ++dialogs;
    return dialog_answer;
  }
  std::optional<std::string> AskPassword(const std::string&, const std::string&) override {
    auto answer = password_answers.front();
    password_answers.pop_front();
    return answer;
  }
};

class MyOptionControllerTest : public ::testing::Test {
 protected:
  // Every test starts from this login state: the stored password is "secret", and the customer
  // guard is switched on with password "guard".
  MyOptionControllerTest() : context_(testing::QuietContext()) {
    context_.LoginState().Update([](T3GInfo& l) {
      l.LoginName = "demo";
      l.Password = "secret";
      l.CustDataPasswordOn = 1;
      l.CustDataPassword = "guard";
    });
    // Each service call is recorded and answered from a fixture field, so a case sets
    // identity_answer_ or save_answer_ before it acts.
    services_.ChangeIdentity = [this](std::stop_token, const TIdentityChange& change) {
      changes_.push_back(change);
      return identity_answer_;
    };
    services_.SavePassword = [this](bool on, const std::string& password) {
      saves_.emplace_back(on, password);
      return save_answer_;
    };
  }
  TMyOptionController& Controller() {
    // Built on first use, so a test can replace services_ before the controller receives them, as
    // the closing test does.
    if (!controller_) controller_.emplace(context_, dispatcher_, services_, view_);
    return *controller_;
  }
  // RunUntil returning false means the controller never went idle; the assertion then ends the
  // test.
  void Settle() { ASSERT_TRUE(dispatcher_.RunUntil([&] { return !Controller().Busy(); })); }
  T3GInfo Login() { return context_.LoginState().Snapshot(); }

  AppContext context_;
  QueueDispatcher dispatcher_;
  FakeView view_;
  TMyOptionServices services_;
  TWebAuthResult identity_answer_;
  TSaveOutcome save_answer_ = TSaveOutcome::kSaved;
  std::vector<TIdentityChange> changes_;
  std::vector<std::pair<bool, std::string>> saves_;
  std::optional<TMyOptionController> controller_;
};

TEST_F(MyOptionControllerTest, PasswordChangeChecksStopAtTheFirstFailure) {
  struct Case {
    const char* Name;
    std::string Old, New, Again;
    std::string Alert;  // empty: the change is asked for
    F Field = F::kOldPwd;
    bool Select = false;
  };
  // Select marks the cases where the field's text is also selected for retyping: the wrong old
  // password, the mismatch and every refused character.
  std::vector<Case> cases = {
      {"empty old", "  ", "n", "n", "请您输入原密码!", F::kOldPwd},
      {"wrong old", "secrets", "n", "n", "您输入原密码不正确,请重新输入!", F::kOldPwd, true},
      {"empty new", "secret", " ", "n", "请您输入新密码!", F::kNewPwd},
      {"empty repetition", "secret", "n", "", "请您再次录入新密码!", F::kNewPwdAgain},
      {"mismatch", "secret", "n1", "n2", "两次输入的密码不一致!", F::kNewPwdAgain, true},
      {"blanks around", " secret ", "  newpw ", "newpw", ""},
  };
  // A character that a reader of the identity request might take as markup
  // is refused before anything is sent.
  for (const char* refused : {"p&w", "p<w", "p>w", "p'w", "p\"w", "&amp;"}) {
    // "&amp;" is refused as well, because its '&' alone triggers the rule.
    cases.push_back({refused, "secret", refused, refused, "您输入的新密码格式不正确!\n不能含有以下字符 & < > ' \"",
                     F::kNewPwd, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Assigning a fresh FakeView clears what the last case recorded while keeping the same object.
    view_ = FakeView{};
    changes_.clear();
    Controller().SubmitPasswordChange(c.Old, c.New, c.Again);
    Settle();
    if (c.Alert.empty()) {
      ASSERT_EQ(changes_.size(), 1u);
      // The last case shows trimming: " secret " matches the stored "secret" and "  newpw " equals
      // "newpw", so the request carries the trimmed new value with the stored password and login
      // name.
      EXPECT_EQ(changes_[0].NewValue, "newpw");
      EXPECT_EQ(changes_[0].Password, "secret");
      EXPECT_EQ(changes_[0].LoginName, "demo");
      continue;
    }
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(view_.alerts, std::vector<std::string>{c.Alert});
    EXPECT_EQ(view_.focused, c.Field);
    EXPECT_EQ(view_.selected, c.Select);
  }
}

TEST_F(MyOptionControllerTest, APasswordInUseWithMarkupCharactersStillChangesToAPlainOne) {
  // Only the new password is checked for markup characters; the current one is sent as stored,
  // even though it would be refused as a new one.
  context_.LoginState().Update([](T3GInfo& l) { l.Password = "p&w<1>"; });
  Controller().SubmitPasswordChange("p&w<1>", "plain1", "plain1");
  Settle();
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_EQ(changes_[0].Password, "p&w<1>");
  EXPECT_EQ(changes_[0].NewValue, "plain1");
}

TEST_F(MyOptionControllerTest, PasswordChangeOutcomes) {
  struct Case {
    const char* Name;
    TWebAuthResult Answer;
    std::string Alert;
    std::string PasswordAfter;
  };
  // A server refusal carries its own code and message, and the message is shown verbatim; a
  // network error shows the controller's timeout alert instead.
  TWebAuthResult accepted;
  accepted.Success = true;
  TWebAuthResult refused;
  refused.Code = 13;
  refused.Message = "对不起,此用户已存在";
  TWebAuthResult silent;
  silent.NetworkError = true;
  const std::vector<Case> cases = {
      {"accepted", accepted, "密码修改成功，下次登录请您使用新的密码!", "newpw"},
      {"refused", refused, "对不起,此用户已存在", "secret"},
      {"no answer", silent, "网络超时,请重试!", "secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The accepted case changes the stored password to "newpw", so each case restores "secret"
    // first.
    context_.LoginState().Update([](T3GInfo& l) { l.Password = "secret"; });
    view_ = FakeView{};
    identity_answer_ = c.Answer;
    Controller().SubmitPasswordChange("secret", "newpw", "newpw");
    Settle();
    EXPECT_EQ(view_.alerts, std::vector<std::string>{c.Alert});
    EXPECT_EQ(Login().Password, c.PasswordAfter);
    // Only success writes the new-password field, where it clears the field, so the fake's map
    // gains a kNewPwd entry only then.
    EXPECT_EQ(view_.fields.count(F::kNewPwd) == 1, c.Answer.Success) << "fields emptied only on success";
  }
}

TEST_F(MyOptionControllerTest, UntickingNeedsTheRightPasswordAndAStoredSwitch) {
  struct Case {
    const char* Name;
    std::optional<std::string> Answer;
    TSaveOutcome Saved;
    std::vector<std::string> Alerts;
    bool BoxAfter;
    int OnAfter;
  };
  // The stored switch goes off only when the typed password matches "guard" exactly (case matters,
  // so "guarD" fails) and the save reports kSaved; every other path puts the tick back.
  const std::vector<Case> cases = {
      {"cancel", std::nullopt, TSaveOutcome::kSaved, {}, true, 1},
      {"empty", "", TSaveOutcome::kSaved, {"您输入的密码不正确！"}, true, 1},
      {"wrong", "guarD", TSaveOutcome::kSaved, {"您输入的密码不正确！"}, true, 1},
      {"right, save fails", "guard", TSaveOutcome::kFailed, {"密码保存失败!"}, true, 1},
      {"right", "guard", TSaveOutcome::kSaved, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    context_.LoginState().Update([](T3GInfo& l) { l.CustDataPasswordOn = 1; });
    view_ = FakeView{};
    // The fake box starts unticked, as after the user's click, so a BoxAfter of true proves that
    // the controller ticked it again.
    view_.boxes[TCustBox::kCustPwdSet] = false;  // the user's click
    view_.password_answers = {c.Answer};
    saves_.clear();
    save_answer_ = c.Saved;
    Controller().OnBoxToggled(TCustBox::kCustPwdSet, false);
    Settle();
    EXPECT_EQ(view_.alerts, c.Alerts);
    EXPECT_EQ(view_.boxes[TCustBox::kCustPwdSet], c.BoxAfter);
    EXPECT_EQ(Login().CustDataPasswordOn, c.OnAfter);
    // Unticking never clears the stored guard password.
    EXPECT_EQ(Login().CustDataPassword, "guard");
    // The save is asked for only after a correct answer, and then with the switch off and the
    // password unchanged.
    const bool asked_to_save = c.Answer && *c.Answer == "guard";
    ASSERT_EQ(saves_.size(), asked_to_save ? 1u : 0u);
    if (asked_to_save) {
      EXPECT_EQ(saves_[0], std::make_pair(false, std::string("guard")));
    }
  }
}

TEST_F(MyOptionControllerTest, TickingOpensTheDialogAndACancelUnticks) {
  // A cancelled dialog unticks the box the user had just ticked.
  view_.dialog_answer = false;
  Controller().OnBoxToggled(TCustBox::kCustPwdSet, true);
  EXPECT_EQ(view_.dialogs, 1);
  EXPECT_FALSE(view_.boxes[TCustBox::kCustPwdSet]);

  // The box set by the controller itself runs no handler.
  Controller().Init();
  // Init ticks the box because the stored switch is on, and it fills the old login name from the
  // login state.
  EXPECT_TRUE(view_.boxes[TCustBox::kCustPwdSet]);
  EXPECT_EQ(view_.fields[F::kOldLoginName], "demo");
  EXPECT_EQ(view_.dialogs, 1);
}

TEST_F(MyOptionControllerTest, TheDialogsPasswordIsOnOnlyOnceStored) {
  context_.LoginState().Update([](T3GInfo& l) {
    l.CustDataPasswordOn = 0;
    l.CustDataPassword.clear();
  });
  // kSaved comes last, so saves_.back() holds the one call that succeeded; the failed and error
  // calls were sent too, with the same values.
  for (TSaveOutcome outcome : {TSaveOutcome::kFailed, TSaveOutcome::kError, TSaveOutcome::kSaved}) {
    save_answer_ = outcome;
    std::optional<TSaveOutcome> seen;
    // " pw1 " is trimmed to "pw1"; the callback receives whatever the save service answered.
    Controller().SetCustomerPassword(" pw1 ", [&](TSaveOutcome o) { seen = o; });
    Settle();
    EXPECT_EQ(seen, outcome);
    const bool saved = outcome == TSaveOutcome::kSaved;
    // The login state changes only when the save succeeds.
    EXPECT_EQ(Login().CustDataPasswordOn, saved ? 1 : 0);
    EXPECT_EQ(Login().CustDataPassword, saved ? "pw1" : "");
  }
  EXPECT_EQ(saves_.back(), std::make_pair(true, std::string("pw1")));
}

// The hidden second group: the old password when it is asked for, then the
// checks of a new one; a first password offers to switch the guard on.
TEST_F(MyOptionControllerTest, TheSecondPasswordGroup) {
  // The alerts appear without Settle, so these checks run at once and nothing is saved until they
  // pass; true means the old-password field is enabled and must match the stored "guard".
  Controller().SubmitCustPassword(true, "wrong", "n", "n");
  EXPECT_EQ(view_.alerts.back(), "您输入原密码不正确,请重新输入!");
  EXPECT_EQ(view_.focused, F::kCustOld);
  Controller().SubmitCustPassword(true, "guard", "n", "m");
  EXPECT_EQ(view_.alerts.back(), "两次输入的密码不一致!");
  EXPECT_EQ(view_.focused, F::kCustNewAgain);
  EXPECT_TRUE(saves_.empty());

  Controller().SubmitCustPassword(true, "guard", "n2", "n2");
  Settle();
  EXPECT_EQ(view_.alerts.back(), "客户管理访问密码设置成功!");
  EXPECT_EQ(Login().CustDataPassword, "n2");
  EXPECT_EQ(saves_.back(), std::make_pair(true, std::string("n2")));

  context_.LoginState().Update([](T3GInfo& l) { l.CustDataPasswordOn = 0; });
  view_.confirm_answer = true;
  // false means the old-password field is disabled, so no old password is checked; because the
  // stored switch is off, the controller offers to turn the guard on after saving, and
  // confirm_answer accepts.
  Controller().SubmitCustPassword(false, "", "n3", "n3");
  Settle();  // the save of the password
  Settle();  // the switch that the answer turned on
  EXPECT_TRUE(view_.boxes[TCustBox::kCust]);
  EXPECT_EQ(Login().CustDataPasswordOn, 1);
  EXPECT_EQ(Login().CustDataPassword, "n3");

  // chkCust without a password refuses.
  context_.LoginState().Update([](T3GInfo& l) { l.CustDataPassword.clear(); });
  Controller().OnBoxToggled(TCustBox::kCust, true);
  EXPECT_EQ(view_.alerts.back(), "您当前还未设置客户管理访问密码，请先进行密码设置！");
  // The refusal unticks the box again and sends focus to the group's new-password field.
  EXPECT_FALSE(view_.boxes[TCustBox::kCust]);
  EXPECT_EQ(view_.focused, F::kCustNew);
}

// Closing the page while the identity service holds a change: the call is
// asked to stop and the close does not wait for the reply.
TEST_F(MyOptionControllerTest, ClosingDuringAChangeStopsItsCall) {
  std::atomic<bool> stopped{false};
  std::atomic<bool> called{false};
  // The predicate never holds, so the wait ends only when stop is requested or after 30 seconds;
  // stopped records which one ended it.
  services_.ChangeIdentity = [&](std::stop_token stop, const TIdentityChange&) {
    called = true;
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; });
    stopped = stop.stop_requested();
    return TWebAuthResult{};
  };
  Controller().SubmitPasswordChange("secret", "newpw", "newpw");
  ASSERT_TRUE(Controller().Busy());
  ASSERT_TRUE(dispatcher_.RunUntil([&] { return called.load(); }));
  const auto start = std::chrono::steady_clock::now();
  // Destroying the controller must request stop on the running call; waiting out the full 30
  // seconds would break the one-second bound.
  controller_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(stopped);
  // Runs any reply the call posted, which must show nothing.
  dispatcher_.RunPending();
  EXPECT_TRUE(view_.alerts.empty()) << "the outcome of a closed page is dropped";
}

}  // namespace
}  // namespace quillon
