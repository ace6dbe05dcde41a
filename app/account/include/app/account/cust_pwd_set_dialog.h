// "客户访问密码设置": sets the address book's password and switches it on.
// A dialog without a system frame; its title band drags it.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quillon {

class TMyOptionController;

class TfrmCustPwdSet : public QDialog {
 public:
  // `controller` stores the password; it must outlive the dialog.
  explicit TfrmCustPwdSet(TMyOptionController& controller, QWidget* parent = nullptr);

  QLabel* lbTitle;
  QLineEdit* edtCustNew;
  QLineEdit* edtCustNewAgain;
  QPushButton* btnCustOK;
  QPushButton* btnClose;
  QToolButton* btnBarClose;

  // Escape and the close buttons; ignored while the password is stored.
  void reject() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnOK();
  void SetSaving(bool saving);

  TMyOptionController& controller_;
  bool saving_ = false;
};

}  // namespace quillon
