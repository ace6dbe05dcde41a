// "客户查询": asks for a customer name and a mobile number and whether they
// match exactly or in part; the address book builds its search from the
// answer. The window draws its own title line, by which (like by its body
// and its picture) it is dragged.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace quillon {

struct TSmsQuery {
  std::string CustName;  // trimmed
  std::string Mobile;    // trimmed
  bool Precise = false;  // "精确查找" rather than "模糊匹配"
};

class TfrmSmsQuery : public QDialog {
 public:
  explicit TfrmSmsQuery(QWidget* parent = nullptr);

  // What the user asked for; read after OK.
  TSmsQuery Query() const;

  QLabel* lblTitle;  // "Quillon-客户查询"
  QToolButton* btnClose;
  QLabel* imgBack;  // the form's picture
  QLineEdit* edtCustName;
  QLineEdit* edtMobile;
  QRadioButton* rbDarkmatch;       // "模糊匹配", the default
  QRadioButton* rbPrecisionMatch;  // "精确查找"
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A left-button press that starts a drag of the window.
  bool StartMove(QMouseEvent* event);
};

}  // namespace quillon
