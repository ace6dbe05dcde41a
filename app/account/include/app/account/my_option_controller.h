// The account options (module 0, "个人设置"): the change of the login
// password (and of the friendly login name) at the provider's identity
// service, and the customer-data password that guards the address book.
// Headless: the page (sms_my_option_page.h) and the set-password dialog
// (cust_pwd_set_dialog.h) are its views. Calls to the service and saves of
// the password run on a worker; their outcome comes back through the
// dispatcher, and the state in the login record changes only then.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/services/web_auth.h"

namespace quillon {

class AppContext;
class Dispatcher;

enum class TMyOptionField {
  kOldPwd, kNewPwd, kNewPwdAgain,             // the login password
  kOldLoginName, kNewLoginName,               // the friendly login name
  kCustOld, kCustNew, kCustNewAgain,          // the second password group
};

// The two check boxes that switch the address book's password.
enum class TCustBox { kCustPwdSet, kCust };

// What the controller asks of its page. Texts are UTF-8.
class TMyOptionView {
 public:
  virtual ~TMyOptionView() = default;
  virtual void Alert(const std::string& text, bool information = false) = 0;
  // "确定" / "取消"; true for "确定".
  virtual bool Confirm(const std::string& text) = 0;
  virtual void FocusField(TMyOptionField field, bool select_all) = 0;
  virtual void SetFieldText(TMyOptionField field, const std::string& text) = 0;
  // While a call or a save runs: a busy cursor, no second click.
  virtual void SetBusy(bool busy) = 0;
  // Sets the box without its handler reacting.
  virtual void SetBoxChecked(TCustBox box, bool checked) = 0;
  virtual void SetCustOldEnabled(bool enabled) = 0;
  // The set-password dialog, modal; true when it closed with OK (the
  // password is stored and on by then).
  virtual bool RunCustPwdSet() = 0;
  // The input box with password echo; nullopt on cancel.
  virtual std::optional<std::string> AskPassword(const std::string& caption, const std::string& prompt) = 0;
};

// One change at the identity service.
struct TIdentityChange {
  enum class Kind { kPassword, kLoginName } What = Kind::kPassword;
  std::string LoginName;
  std::string Password;  // never logged
  std::string NewValue;  // the new password (never logged) or login name
  std::string ServiceURL;
};

// Runs the change with a TSMSWebAuth of its own (on the calling thread). A
// stop request on `stop` ends the call at once, as a network failure.
TWebAuthResult RunIdentityChange(const TServerSettings& settings, const TIdentityChange& change,
                                 std::stop_token stop, TWebAuthOptions options = {});

enum class TSaveOutcome { kSaved, kFailed, kError };

// Run on the controller's worker with its stop token: a close of the page
// requests the stop, and the call must end at once, not wait for the
// provider's reply.
using TIdentityChangeCall = std::function<TWebAuthResult(std::stop_token, const TIdentityChange&)>;

// The program's change: RunIdentityChange at the identity service the
// context's settings name, with the identity time-outs.
TIdentityChangeCall ProviderIdentityChange(AppContext& context);

struct TMyOptionServices {
  // Run on a worker.
  TIdentityChangeCall ChangeIdentity;
  std::function<TSaveOutcome(bool on, const std::string& password)> SavePassword;
  // The assistant window of the main window.
  std::function<void()> ShowAssistant;
};

// A check that failed: its message and the field to focus.
struct TFieldError {
  std::string Text;
  TMyOptionField Field;
  bool Select = false;
  bool operator==(const TFieldError&) const = default;
};

// The checks of a new password and its repetition (trimmed), in order.
std::optional<TFieldError> CheckNewPassword(const std::string& password, const std::string& again,
                                            TMyOptionField password_field, TMyOptionField again_field);

class TMyOptionController {
 public:
  // `context` and `dispatcher` must outlive the controller.
  TMyOptionController(AppContext& context, Dispatcher& dispatcher, TMyOptionServices services, TMyOptionView& view);
  // Ends a provider call still running (a save of the password runs to its
  // end) and waits for the worker; the outcome is dropped.
  ~TMyOptionController();
  TMyOptionController(const TMyOptionController&) = delete;
  TMyOptionController& operator=(const TMyOptionController&) = delete;

  // The page's creation: the login name, the box as the state says.
  void Init();
  bool Busy() const { return busy_; }

  // btnPwdConfirm.
  void SubmitPasswordChange(const std::string& old_password, const std::string& new_password,
                            const std::string& again);
  // btnLoginConfirm (hidden).
  void SubmitLoginNameChange(const std::string& new_name);
  // btnCustOK (hidden).
  void SubmitCustPassword(bool old_enabled, const std::string& old_password, const std::string& new_password,
                          const std::string& again);
  // A box ticked or unticked by the user; ignored while the controller sets
  // a box itself.
  void OnBoxToggled(TCustBox box, bool checked);
  // lbAssistant (hidden).
  void ShowAssistant();

  // The set-password dialog's OK, after its checks: stores the password as
  // on and, once stored, puts it into the login state. `done` runs on the
  // window thread with the outcome.
  void SetCustomerPassword(const std::string& password, std::function<void(TSaveOutcome)> done);

 private:
  // The worker's stop token is requested when the controller goes.
  void RunOnWorker(std::function<void(std::stop_token)> work);
  void Save(bool on, const std::string& password, std::function<void(TSaveOutcome)> done);
  void ChangeIdentity(TIdentityChange change, std::function<void(const TWebAuthResult&)> done);
  void AskToSwitchOff(TCustBox box);
  void SwitchOn(TCustBox box);
  void SaveSwitch(TCustBox box, bool on, const std::string& password);
  void CheckBox(TCustBox box, bool checked);
  void Fail(const TFieldError& error);

  AppContext& context_;
  Dispatcher& dispatcher_;
  TMyOptionServices services_;
  TMyOptionView& view_;
  bool busy_ = false;
  bool setting_box_ = false;  // the re-entrance guard of the boxes
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::jthread worker_;  // last: joined before the rest goes
};

}  // namespace quillon
