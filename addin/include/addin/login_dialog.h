// The add-in's login dialog. It asks at every hand-off; the check runs off
// the window thread, and closing the dialog ends it at once.
#pragma once

#include <QDialog>

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "addin/add_in_login.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace quillon::addin {

class TfrmLogin : public QDialog {
 public:
  struct Options {
    TServerSettings Settings;  // the identity service; VDS3rdURL from LoadServiceURL
    std::string HistoryPath;   // "Data/SMSOrel.ini" of the program folder
    TSoapTimeouts Timeouts = kIdentityTimeouts;
    // Opens the purchase link of a refusal; OpenWebLink unless a test says.
    std::function<bool(std::string_view)> OpenLink;
  };

  explicit TfrmLogin(Options options, QWidget* parent = nullptr);
  ~TfrmLogin() override;

  // The account after an accepted login.
  const TUserInfo& UserInfo() const { return user_info_; }
  // True while the identity check runs.
  bool Checking() const { return worker_.joinable() && checking_; }

  void LoadHistory();
  void btnOKClick();
  void reject() override;

  QLabel* lblMsg = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QComboBox* cboUserName = nullptr;
  QLineEdit* edtUserPwd = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QWidget* pnlTop = nullptr;
  QPushButton* SpeedButton1 = nullptr;
  QWidget* Panel2 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void OnChecked(int check, const TAddInAuth& auth, const std::string& name);
  void SetChecking(bool on);

  Options options_;
  TUserInfo user_info_;
  bool checking_ = false;
  int check_id_ = 0;
  std::jthread worker_;
};

// Loads the service address of `program_dir`, shows the login and returns
// true when the user logged in; the account is then in LoggedInUser().
bool ShowLogin(const std::string& program_dir);
// The account of the last successful login of this process.
const TUserInfo& LoggedInUser();

}  // namespace quillon::addin
