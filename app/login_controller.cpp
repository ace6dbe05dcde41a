/*
 * Runs the login dialog's logic apart from its widgets. Submit checks the typed fields and runs
 * the identity check on a worker thread, whose answer comes back through the dispatcher to
 * OnChecked. A successful answer locks the account, writes the history on a second thread and
 * fills the shared login state. It then waits for the account information before telling the view
 * to finish. state_ decides whether Submit is taken, and alive_ lets callbacks that arrive after
 * destruction do nothing.
 */
#include "app/login_controller.h"

#include <algorithm>
#include <utility>

#include "app/account_lock.h"
#include "app/links.h"
#include "app/start_up.h"
#include "core/config/app_context.h"
#include "core/config/error_log.h"
#include "core/config/paths.h"
#include "core/config/program_info.h"
#include "core/config/strings.h"
#include "core/ui/dispatcher.h"

namespace quillon {
namespace {

constexpr const char* kEnterUserName = "请您输入用户名";
constexpr const char* kEnterPassword = "请您输入密码";
constexpr const char* kChecking = "正在检测用户名和密码...";
constexpr const char* kNetworkError = "网络超时，登录失败";
constexpr const char* kNoUserInfo = "登录失败,无法获取用户信息";
constexpr const char* kLoginFailed = "登录失败";
constexpr const char* kFetchingInfo = "正在获取用户相关信息...";
constexpr const char* kInfoFailed = "获取用户相关信息失败";
constexpr const char* kNoRight = "开通此权限";

}  // namespace

// The same key enciphers in RememberUser and deciphers in SavedPassword; both read it from the
// current server settings.
std::string TLoginController::CipherKey() const {
  return context_.ServerSettings().Read([](const TServerSettings& s) { return MakeCipherKey(s); });
}

TLoginController::TLoginController(AppContext& context, Dispatcher& dispatcher, TLoginServices services,
                                   TLoginSetup setup, TLoginView& view)
    : context_(context),
      dispatcher_(dispatcher),
      services_(std::move(services)),
      setup_(std::move(setup)),
      view_(view) {}

TLoginController::~TLoginController() {
  // Posted closures hold a weak_ptr to alive_ and lock it before touching this, so after the reset
  // every lock fails. The jthread members are destroyed afterwards, which requests stop and joins
  // the check and history threads.
  alive_.reset();  // results posted from now on find nobody
}

TLoginController::TRemembered TLoginController::LoadHistory() const {
  TRemembered remembered;
  TLoginHistory history = ReadHistory(setup_.HistoryPath);
  for (std::string& name : history.Names) {
    // Blank names are skipped, so the dialog's list never gets an empty entry.
    if (!name.empty()) remembered.Names.push_back(std::move(name));
  }
  remembered.LastLogin = history.LastLogin;
  remembered.Password = SavedPassword(remembered.LastLogin);
  return remembered;
}

std::optional<std::string> TLoginController::SavedPassword(const std::string& name) const {
  // Gives nullopt both for an empty name and for a name with nothing saved; only a stored value is
  // deciphered.
  if (name.empty()) return std::nullopt;
  const std::string saved = ReadSavedPassword(setup_.HistoryPath, name);
  if (saved.empty()) return std::nullopt;
  return DecipherText(saved, CipherKey());
}

void TLoginController::Submit(const std::string& typed_name, const std::string& password, bool remember,
                              const std::vector<std::string>& listed) {
  // Only an idle controller takes a submit, so a second OK during the check or the account fetch
  // does nothing.
  if (state_ != State::kIdle) return;
  view_.HideActivation();
  TLoginRequest request;
  // The request carries trimmed values while pending_ keeps them as typed: "  \t" counts as no
  // name, and " demo " is sent as "demo" but remembered as " demo ".
  request.LoginName = std::string(Trim(typed_name));
  request.Password = std::string(Trim(password));
  if (request.LoginName.empty()) {
    view_.ShowLoginMessage(kEnterUserName, true);
    view_.FocusUserName();
    return;
  }
  if (request.Password.empty()) {
    view_.ShowLoginMessage(kEnterPassword, true);
    view_.FocusPassword();
    return;
  }
  request.ServiceURL = context_.ServerSettings().Read([](const TServerSettings& s) { return s.VDS3rdURL; });
  pending_ = {typed_name, password, remember, listed};
  // Cleared so a link from an earlier refusal does not outlive this submit.
  activation_link_.clear();
  view_.ShowLoginMessage(kChecking, false);
  view_.SetChecking(true);
  state_ = State::kChecking;

  // The identity service may take its time; the window stays responsive
  // and gets the answer through the dispatcher.
  worker_ = std::jthread([this, request = std::move(request), check = services_.CheckLogin,
                          alive = std::weak_ptr<bool>(alive_)](std::stop_token stop) mutable {
    request.Stop = stop;
    std::optional<TLoginCheck> result;
    try {
      // A missing service is treated like a failed call: result stays empty and OnChecked shows
      // kNetworkError.
      if (!check) throw std::runtime_error("no identity service");
      result = check(request);
    } catch (const std::exception& e) {
      WriteErrorLog(std::string("登录验证失败: ") + e.what());
    } catch (...) {
      WriteErrorLog("登录验证失败");
    }
    // The answer is posted whether or not the call failed, so the view always leaves the checking
    // state. It runs on the window thread and does nothing once alive_ is gone.
    dispatcher_.Post([this, alive, result = std::move(result)] {
      if (alive.lock()) OnChecked(result);
    });
  });
}

void TLoginController::OnChecked(const std::optional<TLoginCheck>& check) {
  view_.SetChecking(false);
  // Back to idle before any branch, so every refusal allows another submit.
  state_ = State::kIdle;
  if (!check) {
    view_.ShowLoginMessage(kNetworkError, true);
    return;
  }
  if (!check->Ok) {
    // Splits at the first '|': the text before it is shown, and the trimmed rest is the link, so
    // "A|  B " shows "A" with link "B". With no '|' the whole message shows and the link is empty.
    // The link is stored even when IsWebLink rejects it; only the offer is withheld.
    if (check->Message.find(kNoRight) != std::string::npos) {
      const size_t bar = check->Message.find('|');
      const std::string text = check->Message.substr(0, bar);
      activation_link_ = bar == std::string::npos ? std::string() : std::string(Trim(check->Message.substr(bar + 1)));
      view_.ShowActivation(text, IsWebLink(activation_link_));
    } else {
      // A refusal never leaves the line saying that the check still runs.
      view_.ShowLoginMessage(check->Message.empty() ? kLoginFailed : check->Message, true);
    }
    return;
  }
  results_ = check->Results;
  // The JID names the user folder and the account lock.
  if (!IsSafePathSegment(results_.JID)) {
    view_.ShowLoginMessage(kNoUserInfo, true);
    return;
  }
  // A failed lock has already told the user why, so the history is not written, OnUserKnown is not
  // called and nothing is fetched.
  if (!LockAccount(results_.JID)) return;
  RememberUser();
  view_.ShowLoginMessage(kFetchingInfo, false);
  FillLoginState();
  if (setup_.OnUserKnown) setup_.OnUserKnown(context_.LoginState().Read([](const T3GInfo& l) { return l.UserDir; }));

  view_.SetInputEnabled(false);
  state_ = State::kFetching;
  if (!services_.StartAccountInfo) {
    OnAccountInfo(true);
    return;
  }
  services_.StartAccountInfo([this, alive = std::weak_ptr<bool>(alive_)](bool ok) {
    if (alive.lock()) OnAccountInfo(ok);
  });
}

bool TLoginController::LockAccount(const std::string& jid) {
  // Same JID and a lock already held: the lock is reused instead of the account being locked
  // twice.
  if (account_lock_ && locked_jid_ == jid) return true;  // a retry after the account information failed
  // A lock held for another JID is let go before the new attempt.
  account_lock_.reset();
  try {
    account_lock_ = TryLockAccount(setup_.LockDir, jid);
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("账户锁定失败: ") + e.what());
    view_.ShowLoginMessage(kAccountLockFailed, true);
    return false;
  }
  if (!account_lock_) {
    // The check is over; the message dialog says why the login stops.
    view_.ShowLoginMessage("", false);
    view_.Alert(kAccountAlreadyOpen);
    return false;
  }
  locked_jid_ = jid;
  return true;
}

void TLoginController::RememberUser() {
  // Appends the typed name when it is not listed: listed {"alice"} with " demo " gives {"alice", "
  // demo "}.
  std::vector<std::string> names = pending_.Listed;
  if (std::find(names.begin(), names.end(), pending_.TypedName) == names.end()) names.push_back(pending_.TypedName);
  // The file is written and synced off the window thread; a retry's
  // writer waits for the one before it.
  history_writer_ = std::jthread([path = setup_.HistoryPath, name = pending_.TypedName, names = std::move(names),
                                  password = pending_.Remember ? std::optional<std::string>(pending_.Password)
                                                               : std::nullopt,
                                  key = CipherKey()] {
    // A failed history write is only logged. The thread works on captured copies and never touches
    // the controller.
    if (!WriteHistory(path, name, names)) WriteErrorLog("登录历史无法写入: " + path);
    // The password is saved only when the box was ticked; otherwise it is deleted for this name
    // alone.
    if (password) {
      SaveLoginPassword(path, name, *password, key);
    } else {
      DeleteSavedPassword(path, name);
    }
  });
}

void TLoginController::FillLoginState() {
  T3GInfo login = context_.LoginState().Snapshot();
  // JID "u1@example" gives ProgramDir + "Data/u1@example/"; OnChecked has already checked the JID
  // with IsSafePathSegment, as UserDirOf requires.
  login.UserDir = UserDirOf(setup_.ProgramDir, results_.JID);
  login.JID = results_.JID;
  login.Password = results_.Password;
  login.LoginName = results_.LoginName;
  login.PID = results_.PID;
  login.UserName = results_.UserName;
  login.ClientVersion = GetVersionText(setup_.ProgramDir);
  login.HostName = GetComputerNameText();
  login.SMSService = login.MMSService = login.WapPushService = 1;
  context_.SetLoginState(std::move(login));
}

void TLoginController::OnAccountInfo(bool ok) {
  // Whatever the outcome, the user is remembered before the dialog goes on.
  if (history_writer_.joinable()) history_writer_.join();
  view_.SetInputEnabled(true);
  if (!ok) {
    // The account lock is kept and the fields are enabled again, so a retry takes LockAccount's
    // same-JID path.
    state_ = State::kIdle;
    view_.ShowLoginMessage(kInfoFailed, true);
    return;
  }
  // Submit ignores every later call once the state is done.
  state_ = State::kDone;
  view_.Finish();
}

}  // namespace quillon
