// The low-balance popup "Quillon-充值提醒": the balance line's text, a box
// that silences it for the day, two close buttons that end it with cancel.
#pragma once

#include <QDialog>

#include "app/account/notice_layout.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace quillon {

class TfrmSMSBalanceNotice : public QDialog {
 public:
  explicit TfrmSMSBalanceNotice(TNoticeServices services, QWidget* parent = nullptr);

  QLabel* Label13;
  QToolButton* btnBarClose;
  QLabel* lbInfo;
  QCheckBox* chkIsNotice;
  QPushButton* btnClose;

  // Every end writes [BalanceNotice] Notice: today when the box is ticked.
  void done(int result) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TNoticeServices services_;
};

// Shows the popup modally, centred on the screen, with `text`.
int ShowLowBalanceNotice(QWidget* parent, const std::string& text, TNoticeServices services);
// A popup still up ends with cancel (the main window closes).
void CloseLowBalanceNotice();

}  // namespace quillon
