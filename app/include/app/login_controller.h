// The login: the checks, the call to the identity service off the window
// thread, the one-program-per-account check, the login history and the
// login state. The dialog (login_dialog.h) is its view.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/login_service.h"
#include "core/db/user_files.h"
#include "platform/file_lock.h"

namespace quillon {

class AppContext;
class Dispatcher;

// What the controller asks of its dialog. Texts are UTF-8.
class TLoginView {
 public:
  virtual ~TLoginView() = default;
  // The message line: blue, or red when it reports an error.
  virtual void ShowLoginMessage(const std::string& text, bool is_error) = 0;
  // The refusal of an account without the right to use this client: the
  // text in red and, when `offer_link`, the link that opens the right.
  virtual void ShowActivation(const std::string& text, bool offer_link) = 0;
  virtual void HideActivation() = 0;
  virtual void FocusUserName() = 0;
  virtual void FocusPassword() = 0;
  // While the identity service is asked: a busy cursor, no second OK.
  virtual void SetChecking(bool checking) = 0;
  // The user name, the password and OK, off while the account
  // information is fetched.
  virtual void SetInputEnabled(bool enabled) = 0;
  // A message dialog.
  virtual void Alert(const std::string& text) = 0;
  // The login is complete: close with OK.
  virtual void Finish() = 0;
};

struct TLoginSetup {
  std::string ProgramDir;          // ends with "/"; user folders are ProgramDir + "Data/" + JID + "/"
  std::string HistoryPath;         // the login history, ProgramDir + "Data/SMSOrel.ini"
  std::filesystem::path LockDir;   // where the account locks live (the runtime folder)
  // Told the user folder as soon as the identity service has accepted the
  // login, before the account information is fetched (may be empty).
  std::function<void(const std::string& user_dir)> OnUserKnown;
};

class TLoginController {
 public:
  enum class State { kIdle, kChecking, kFetching, kDone };

  // `dispatcher` runs the workers' results on the window thread and must
  // outlive the controller.
  TLoginController(AppContext& context, Dispatcher& dispatcher, TLoginServices services, TLoginSetup setup,
                   TLoginView& view);
  // Waits for a login check still running; its result is dropped.
  ~TLoginController();
  TLoginController(const TLoginController&) = delete;
  TLoginController& operator=(const TLoginController&) = delete;

  struct TRemembered {
    std::vector<std::string> Names;  // without empty names
    std::string LastLogin;
    std::optional<std::string> Password;  // saved for the last login
  };
  // The remembered names (the history file is created when missing).
  TRemembered LoadHistory() const;
  // The password saved for a name, deciphered.
  std::optional<std::string> SavedPassword(const std::string& name) const;

  // The OK button: `typed_name` and `password` as typed, `remember` the
  // "记住密码" box, `listed` the names the list holds. Ignored unless idle.
  void Submit(const std::string& typed_name, const std::string& password, bool remember,
              const std::vector<std::string>& listed);

  State state() const { return state_; }
  // The link of the last refusal for want of the right ("开通此权限").
  const std::string& ActivationLink() const { return activation_link_; }
  const TLoginResults& Results() const { return results_; }
  // The account lock taken by the login, for the program to hold while it
  // runs.
  std::optional<platform::FileLock> TakeAccountLock() { return std::move(account_lock_); }

 private:
  // The remembered passwords' key, from the server settings.
  std::string CipherKey() const;
  struct Pending {
    std::string TypedName;
    std::string Password;
    bool Remember = false;
    std::vector<std::string> Listed;
  };
  void OnChecked(const std::optional<TLoginCheck>& check);
  bool LockAccount(const std::string& jid);
  void RememberUser();
  void FillLoginState();
  void OnAccountInfo(bool ok);

  AppContext& context_;
  Dispatcher& dispatcher_;
  TLoginServices services_;
  TLoginSetup setup_;
  TLoginView& view_;
  State state_ = State::kIdle;
  Pending pending_;
  std::string activation_link_;
  TLoginResults results_;
  std::optional<platform::FileLock> account_lock_;
  std::string locked_jid_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Writes the login history while the account information is fetched;
  // joined before the fetch's outcome is shown.
  std::jthread history_writer_;
  std::jthread worker_;  // last: joined before the rest goes
};

}  // namespace quillon
