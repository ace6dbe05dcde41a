// The account-options page "个人设置" (module 0), docked into the main
// window's pnlSmsWeb: the login password's change and the switch of the
// address book's password. The friendly-name change, the second password
// group and the assistant link are built and stay hidden.
#pragma once

#include <QWidget>

#include <memory>

#include "app/account/my_option_controller.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillon {

class TfrmSMSMyOption : public QWidget, private TMyOptionView {
 public:
  TfrmSMSMyOption(AppContext& context, Dispatcher& dispatcher, TMyOptionServices services,
                  QWidget* parent = nullptr);
  ~TfrmSMSMyOption() override;

  TMyOptionController& Controller() { return *controller_; }

  QGroupBox* grpChangeName;
  QLineEdit* edtoldLoginName;
  QLineEdit* edtNewLoginName;
  QPushButton* btnLoginConfirm;
  QGroupBox* grpChangePwd;
  QLineEdit* edtoldPwd;
  QLineEdit* edtNewPwd;
  QLineEdit* edtNewPwdAgain;
  QPushButton* btnPwdConfirm;
  QCheckBox* chkCustPwdSet;
  QGroupBox* GroupBox3;
  QLineEdit* edtCustOld;
  QLineEdit* edtCustNew;
  QLineEdit* edtCustNewAgain;
  QPushButton* btnCustOK;
  QCheckBox* chkCust;
  QLabel* lbAssistant;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Alert(const std::string& text, bool information) override;
  bool Confirm(const std::string& text) override;
  void FocusField(TMyOptionField field, bool select_all) override;
  void SetFieldText(TMyOptionField field, const std::string& text) override;
  void SetBusy(bool busy) override;
  void SetBoxChecked(TCustBox box, bool checked) override;
  void SetCustOldEnabled(bool enabled) override;
  bool RunCustPwdSet() override;
  std::optional<std::string> AskPassword(const std::string& caption, const std::string& prompt) override;
  QLineEdit* Field(TMyOptionField field) const;

  bool busy_cursor_ = false;
  std::unique_ptr<TMyOptionController> controller_;
};

}  // namespace quillon
