// The login dialog "用户登录": remembered names and passwords, the check
// against the identity service without freezing the window, the refusal
// with the link that opens the right, one program per account.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/login_controller.h"
#include "core/config/server_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillon {

class TfrmSMSLogin : public QDialog, private TLoginView {
 public:
  // Fills the names from the login history and, when one is saved, the
  // last user's password.
  TfrmSMSLogin(AppContext& context, Dispatcher& dispatcher, TLoginServices services, TLoginSetup setup,
               QWidget* parent = nullptr);
  ~TfrmSMSLogin() override;

  TLoginController& Controller() { return *controller_; }
  // Shows a text in the message line (red when it reports an error).
  void ShowLoginMessage(const std::string& text, bool is_error) override;

  // Opens a link of the dialog in the desktop's browser; web links only
  // (tests replace it). False when it did not open: the dialog then shows
  // the address to copy.
  std::function<bool(std::string_view url)> LinkOpener;

  QLabel* imgLogin;
  QComboBox* cboUserName;
  QLineEdit* edtUserPwd;
  QCheckBox* chkPwd;
  QLabel* lbError;
  QLabel* labActive;
  QLabel* Label1;  // "忘记密码？"
  QLabel* Label2;  // "免费注册"
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowActivation(const std::string& text, bool offer_link) override;
  void HideActivation() override;
  void FocusUserName() override;
  void FocusPassword() override;
  void SetChecking(bool checking) override;
  void SetInputEnabled(bool enabled) override;
  void Alert(const std::string& text) override;
  void Finish() override;

  void OnUserNameChanged();
  void OnOK();
  void OpenSettingLink(std::string TServerSettings::*setting);
  void OpenLink(const std::string& url);

  AppContext& context_;
  std::function<void()> start_update_check_;
  std::function<void()> stop_update_check_;
  bool busy_cursor_ = false;
  std::unique_ptr<TLoginController> controller_;
};

}  // namespace quillon
