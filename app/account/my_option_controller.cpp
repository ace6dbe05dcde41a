/*
 * Implements the account options: the checks of the password fields, a change of the login
 * password or login name at the identity service, and saves of the customer-data password and its
 * on/off switch. Each submit checks its input on the window thread, then RunOnWorker starts a
 * std::jthread. The result is posted back through the dispatcher, where busy_ is cleared and the
 * step's callback updates the login state and the view. busy_ allows one operation at a time,
 * setting_box_ keeps the controller's own box changes out of OnBoxToggled, and alive_ lets results
 * posted after the controller has gone be dropped.
 */
#include "app/account/my_option_controller.h"

#include <cstdio>
#include <string_view>

#include "core/config/app_context.h"
#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "core/ui/dispatcher.h"

namespace quillon {
namespace {

constexpr const char* kEnterOld = "请您输入原密码!";
constexpr const char* kWrongOld = "您输入原密码不正确,请重新输入!";
constexpr const char* kEnterNew = "请您输入新密码!";
constexpr const char* kEnterAgain = "请您再次录入新密码!";
constexpr const char* kMismatch = "两次输入的密码不一致!";
constexpr const char* kNetworkTimeout = "网络超时,请重试!";
constexpr const char* kPasswordChanged = "密码修改成功，下次登录请您使用新的密码!";
constexpr const char* kEnterLoginName = "请您输入新登录名!";
constexpr const char* kBadLoginName = "您输入新登录名格式不正确!\n不能含有以下字符 \"'、\\、<>\"";
constexpr const char* kLoginNameChanged =
    "登录名修改成功，下次登录请您使用新的登录名!\r\n注：登录系统不能再使用原登录名";
// Whether the identity service reads these characters of a request's texts
// as they are or as markup is not known, and a password the service stored
// one way and checks the other way would lock its user out: a new login
// password holds none of them.
constexpr std::string_view kPasswordRefusedChars = "&<>'\"";
constexpr const char* kBadNewPassword = "您输入的新密码格式不正确!\n不能含有以下字符 & < > ' \"";
constexpr const char* kSaveFailed = "密码保存失败!";
constexpr const char* kWrongPassword = "您输入的密码不正确！";
constexpr const char* kCustPasswordSet = "客户管理访问密码设置成功!";
constexpr const char* kAskGuard = "密码设置成功，访问客户管理是否需要密码确认？";
constexpr const char* kNoCustPassword = "您当前还未设置客户管理访问密码，请先进行密码设置！";

// Every check compares trimmed text, so spaces around a password never count toward it.
std::string Trimmed(const std::string& text) { return std::string(Trim(text)); }

}  // namespace

TWebAuthResult RunIdentityChange(const TServerSettings& settings, const TIdentityChange& change,
                                 std::stop_token stop, TWebAuthOptions options) {
  // Only a token with a stop source replaces the options' own; a default token has stop_possible()
  // false.
  if (stop.stop_possible()) options.Timeouts.Stop = std::move(stop);
  TSMSWebAuth auth(settings, std::move(options));
  auth.SetLoginName(change.LoginName);
  auth.SetPassword(change.Password);
  auth.SetServiceURL(change.ServiceURL);
  // Any kind other than kPassword is treated as a login-name change.
  if (change.What == TIdentityChange::Kind::kPassword) {
    auth.SetNewPassword(change.NewValue);
    return auth.ChangePassword();
  }
  auth.SetNewLoginName(change.NewValue);
  return auth.ChangeLoginName();
}

TIdentityChangeCall ProviderIdentityChange(AppContext& context) {
  // Captures the context by reference and takes a settings snapshot on each call, so the context
  // must outlive the returned function.
  return [&context](std::stop_token stop, const TIdentityChange& change) {
    return RunIdentityChange(context.ServerSettings().Snapshot(), change, std::move(stop));
  };
}

std::optional<TFieldError> CheckNewPassword(const std::string& password, const std::string& again,
                                            TMyOptionField password_field, TMyOptionField again_field) {
  // Checks run in this order: empty new password, empty repeat, mismatch. Example: "  abc " and
  // "abc" pass because both trim to "abc"; "abc" and "abd" fail on the repeat field with Select
  // set.
  const std::string p = Trimmed(password), a = Trimmed(again);
  if (p.empty()) return TFieldError{kEnterNew, password_field};
  if (a.empty()) return TFieldError{kEnterAgain, again_field};
  if (p != a) return TFieldError{kMismatch, again_field, true};
  return std::nullopt;
}

TMyOptionController::TMyOptionController(AppContext& context, Dispatcher& dispatcher, TMyOptionServices services,
                                         TMyOptionView& view)
    : context_(context), dispatcher_(dispatcher), services_(std::move(services)), view_(view) {}

TMyOptionController::~TMyOptionController() {
  // The destructor body runs before the members go. The weak_ptrs now fail to lock, and worker_,
  // destroyed first, requests stop and joins the thread.
  alive_.reset();  // outcomes posted from now on find nobody
}

void TMyOptionController::Init() {
  const T3GInfo login = context_.LoginState().Snapshot();
  view_.SetFieldText(TMyOptionField::kOldLoginName, login.LoginName);
  // Goes through CheckBox so that the page's toggle handler ignores this initial tick.
  CheckBox(TCustBox::kCustPwdSet, login.CustDataPasswordOn != 0);
}

void TMyOptionController::CheckBox(TCustBox box, bool checked) {
  // Restores the previous value rather than clearing it, so a nested CheckBox leaves the guard on
  // until the outer one ends.
  const bool was = setting_box_;
  setting_box_ = true;
  view_.SetBoxChecked(box, checked);
  setting_box_ = was;
}

void TMyOptionController::Fail(const TFieldError& error) {
  view_.Alert(error.Text);
  view_.FocusField(error.Field, error.Select);
}

void TMyOptionController::RunOnWorker(std::function<void(std::stop_token)> work) {
  busy_ = true;
  view_.SetBusy(true);
  // Move-assigning a jthread first requests stop on the old thread and joins it. Callers refuse
  // while busy_, so any old thread has already posted its result.
  worker_ = std::jthread(std::move(work));
}

void TMyOptionController::ChangeIdentity(TIdentityChange change,
                                         std::function<void(const TWebAuthResult&)> done) {
  RunOnWorker([this, change = std::move(change), call = services_.ChangeIdentity, done = std::move(done),
               alive = std::weak_ptr<bool>(alive_)](std::stop_token stop) {
    TWebAuthResult result;
    // Starts as a network error, so a missing call or a thrown exception is reported as a
    // time-out.
    result.NetworkError = true;
    try {
      if (call) result = call(std::move(stop), change);
    } catch (const std::exception& e) {
      WriteErrorLog(std::string("修改登录名或密码失败: ") + e.what());
    }
    dispatcher_.Post([this, alive, result = std::move(result), done] {
      // The closure runs on the window thread and touches this only after the lock succeeds.
      if (!alive.lock()) return;
      busy_ = false;
      view_.SetBusy(false);
      done(result);
    });
  });
}

void TMyOptionController::Save(bool on, const std::string& password, std::function<void(TSaveOutcome)> done) {
  RunOnWorker([this, on, password, save = services_.SavePassword, done = std::move(done),
               alive = std::weak_ptr<bool>(alive_)](std::stop_token) {
    // The stop token is ignored, so a save runs to its end; a missing service or an exception
    // yields kError.
    TSaveOutcome outcome = TSaveOutcome::kError;
    try {
      if (save) outcome = save(on, password);
    } catch (const std::exception& e) {
      WriteErrorLog(std::string("保存通讯录密码失败: ") + e.what());
    }
    dispatcher_.Post([this, alive, outcome, done] {
      if (!alive.lock()) return;
      busy_ = false;
      view_.SetBusy(false);
      done(outcome);
    });
  });
}

void TMyOptionController::SubmitPasswordChange(const std::string& old_password, const std::string& new_password,
                                               const std::string& again) {
  if (busy_) return;
  const T3GInfo login = context_.LoginState().Snapshot();
  const std::string old_trimmed = Trimmed(old_password);
  if (old_trimmed.empty()) return Fail({kEnterOld, TMyOptionField::kOldPwd});
  // The old password is compared with the login record, not checked at the service.
  if (old_trimmed != login.Password) return Fail({kWrongOld, TMyOptionField::kOldPwd, true});
  if (auto error = CheckNewPassword(new_password, again, TMyOptionField::kNewPwd, TMyOptionField::kNewPwdAgain)) {
    return Fail(*error);
  }
  // This check comes last, so the empty and mismatch messages take precedence.
  if (Trimmed(new_password).find_first_of(kPasswordRefusedChars) != std::string::npos) {
    return Fail({kBadNewPassword, TMyOptionField::kNewPwd, true});
  }
  TIdentityChange change;
  change.What = TIdentityChange::Kind::kPassword;
  change.LoginName = login.LoginName;
  change.Password = login.Password;
  change.NewValue = Trimmed(new_password);
  change.ServiceURL = context_.ServerSettings().Read([](const TServerSettings& s) { return s.VDS3rdURL; });
  context_.Log().AddSecret(change.NewValue);
  ChangeIdentity(change, [this, new_password = change.NewValue](const TWebAuthResult& result) {
    if (result.Success) {
      // The record's password changes only on success, so after a failure the old password still
      // matches the next check.
      context_.LoginState().Update([&](T3GInfo& l) { l.Password = new_password; });
      for (auto field : {TMyOptionField::kOldPwd, TMyOptionField::kNewPwd, TMyOptionField::kNewPwdAgain}) {
        view_.SetFieldText(field, "");
      }
      view_.Alert(kPasswordChanged, true);
    } else {
      // The service's message is shown only when there was no network error and the message is not
      // empty.
      view_.Alert(result.NetworkError || result.Message.empty() ? kNetworkTimeout : result.Message);
    }
  });
}

void TMyOptionController::SubmitLoginNameChange(const std::string& new_name) {
  if (busy_) return;
  const std::string name = Trimmed(new_name);
  if (name.empty()) return Fail({kEnterLoginName, TMyOptionField::kNewLoginName});
  // The login name has its own refused set: & and " are allowed here, unlike in passwords.
  if (name.find_first_of("'><\\") != std::string::npos) {
    return Fail({kBadLoginName, TMyOptionField::kNewLoginName, true});
  }
  char question[256];
  // The question is cut to 255 bytes; change.NewValue still carries the whole name.
  std::snprintf(question, sizeof question, "您确认要将友好登录名修改为【%s】?", name.c_str());
  if (!view_.Confirm(question)) return;
  const T3GInfo login = context_.LoginState().Snapshot();
  TIdentityChange change;
  change.What = TIdentityChange::Kind::kLoginName;
  change.LoginName = login.LoginName;
  change.Password = login.Password;
  change.NewValue = name;
  change.ServiceURL = context_.ServerSettings().Read([](const TServerSettings& s) { return s.VDS3rdURL; });
  ChangeIdentity(change, [this, name](const TWebAuthResult& result) {
    if (result.Success) {
      context_.LoginState().Update([&](T3GInfo& l) { l.LoginName = name; });
      view_.SetFieldText(TMyOptionField::kOldLoginName, name);
      view_.SetFieldText(TMyOptionField::kNewLoginName, "");
      view_.Alert(kLoginNameChanged, true);
    } else if (result.NetworkError || result.Message.empty()) {
      view_.Alert(kNetworkTimeout);
    } else {
      // The service's refusal is shown as a field error, so the new name is selected for
      // correction.
      Fail({result.Message, TMyOptionField::kNewLoginName, true});
    }
  });
}

void TMyOptionController::SubmitCustPassword(bool old_enabled, const std::string& old_password,
                                             const std::string& new_password, const std::string& again) {
  if (busy_) return;
  const T3GInfo login = context_.LoginState().Snapshot();
  // When the old-password field is disabled, no old password is asked for.
  if (old_enabled) {
    const std::string old_trimmed = Trimmed(old_password);
    if (old_trimmed.empty()) return Fail({kEnterOld, TMyOptionField::kCustOld});
    if (old_trimmed != login.CustDataPassword) return Fail({kWrongOld, TMyOptionField::kCustOld, true});
  }
  if (auto error = CheckNewPassword(new_password, again, TMyOptionField::kCustNew, TMyOptionField::kCustNewAgain)) {
    return Fail(*error);
  }
  const std::string password = Trimmed(new_password);
  context_.Log().AddSecret(password);
  // Saves with the current on/off flag, so changing the password never flips the switch.
  Save(login.CustDataPasswordOn != 0, password, [this, password, old_enabled](TSaveOutcome outcome) {
    if (outcome == TSaveOutcome::kFailed) return view_.Alert(kSaveFailed);
    if (outcome == TSaveOutcome::kError) return view_.Alert(kNetworkTimeout);
    context_.LoginState().Update([&](T3GInfo& l) { l.CustDataPassword = password; });
    for (auto field : {TMyOptionField::kCustOld, TMyOptionField::kCustNew, TMyOptionField::kCustNewAgain}) {
      view_.SetFieldText(field, "");
    }
    // With the old field enabled this is a plain change. Otherwise this was the first password:
    // the old field is enabled and the guard is offered. busy_ is already cleared when done runs,
    // so SwitchOn can start its save.
    if (old_enabled) return view_.Alert(kCustPasswordSet, true);
    view_.SetCustOldEnabled(true);
    if (view_.Confirm(kAskGuard)) {
      CheckBox(TCustBox::kCust, true);
      SwitchOn(TCustBox::kCust);
    }
  });
}

void TMyOptionController::SetCustomerPassword(const std::string& password, std::function<void(TSaveOutcome)> done) {
  // When busy, done is never called; the dialog checks Busy() itself before calling.
  if (busy_) return;
  const std::string trimmed = Trimmed(password);
  context_.Log().AddSecret(trimmed);
  Save(true, trimmed, [this, trimmed, done = std::move(done)](TSaveOutcome outcome) {
    // Only kSaved writes the on flag and the password, and it writes them together.
    if (outcome == TSaveOutcome::kSaved) {
      context_.LoginState().Update([&](T3GInfo& l) {
        l.CustDataPasswordOn = 1;
        l.CustDataPassword = trimmed;
      });
    }
    if (done) done(outcome);
  });
}

void TMyOptionController::OnBoxToggled(TCustBox box, bool checked) {
  if (setting_box_) return;
  if (busy_) {
    // A save runs: the box shows what is stored until it ends.
    CheckBox(box, !checked);
    return;
  }
  if (!checked) return AskToSwitchOff(box);
  if (box == TCustBox::kCustPwdSet) {
    // On OK the dialog's save has already set the state, so only a cancel needs the box unticked.
    if (!view_.RunCustPwdSet()) CheckBox(box, false);
    return;
  }
  SwitchOn(box);
}

void TMyOptionController::SwitchOn(TCustBox box) {
  const std::string password = context_.LoginState().Read([](const T3GInfo& l) { return l.CustDataPassword; });
  // With no stored password nothing is saved; the box is unticked and focus moves to the
  // new-password field.
  if (password.empty()) {
    view_.Alert(kNoCustPassword);
    CheckBox(box, false);
    view_.FocusField(TMyOptionField::kCustNew, false);
    return;
  }
  SaveSwitch(box, true, password);
}

void TMyOptionController::AskToSwitchOff(TCustBox box) {
  const std::optional<std::string> answer = view_.AskPassword("取消客户管理访问密码", "请输入密码：");
  if (!answer) return CheckBox(box, true);
  const std::string password = context_.LoginState().Read([](const T3GInfo& l) { return l.CustDataPassword; });
  // The answer is not trimmed, and an empty answer is always refused.
  if (answer->empty() || *answer != password) {
    view_.Alert(kWrongPassword);
    return CheckBox(box, true);
  }
  // The stored password stays; only the switch goes off.
  SaveSwitch(box, false, password);
}

void TMyOptionController::SaveSwitch(TCustBox box, bool on, const std::string& password) {
  // The state follows only once the switch is stored; a failed save puts
  // the box back.
  Save(on, password, [this, box, on](TSaveOutcome outcome) {
    if (outcome == TSaveOutcome::kSaved) {
      // kFailed and kError both fall through to the alert below.
      context_.LoginState().Update([on](T3GInfo& l) { l.CustDataPasswordOn = on ? 1 : 0; });
      return;
    }
    view_.Alert(kSaveFailed);
    // !on is the box's state before the user toggled it.
    CheckBox(box, !on);
  });
}

void TMyOptionController::ShowAssistant() {
  // Does nothing when no assistant service was given.
  if (services_.ShowAssistant) services_.ShowAssistant();
}

}  // namespace quillon
