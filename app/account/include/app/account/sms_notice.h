// The day notice "消息通知": today's festival and the customers' birthdays
// today, tomorrow and next week, in a frameless top-most tool window that
// slides in beside the task bar without taking the focus. Its links hand
// the numbers and a greeting to the group-send page.
#pragma once

#include <QWidget>

#include "app/account/notice_layout.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScreen;
class QTimer;
class QToolButton;

namespace quillon {

class TfrmSMSNotice : public QWidget {
 public:
  TfrmSMSNotice(const TNoticeInfo& info, TNoticeServices services);

  // Places the window off the screen beside the task bar and starts the
  // slide (Timer1, 10 ms, 2 pixels a tick).
  void StartSlide(QScreen* screen);
  const TDayNoticeLayout& Layout() const { return layout_; }

  QLabel* Label13;
  QToolButton* btnBarClose;
  QWidget* pnlDay;
  QLabel* lbDay;
  QLabel* lbDaySend;
  QWidget* pnlToday;
  QLabel* lbDayShow;
  QLabel* lbDayMan;
  QLabel* lbBirthSendDay;
  QWidget* pnlTommorw;
  QLabel* lbNextDayShow;
  QLabel* lbNextDayMan;
  QLabel* lbNextDaySend;
  QWidget* pnlNextWeek;
  QLabel* lbNextWeekShow;
  QLabel* lbNextWeekMan;
  QLabel* lbNextWeekSend;
  QCheckBox* chkTodayNotice;
  QPushButton* btnClose;
  QTimer* Timer1;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void HandOff(const std::string& numbers, const std::string& content);
  void OnSlideTick();

  TNoticeInfo info_;
  TNoticeServices services_;
  TDayNoticeLayout layout_;
  TTaskBar bar_;
  TSlide slide_;
};

// Frees a day notice still shown, makes a new one over `info` and slides it
// in on `owner`'s screen. The window frees itself when it closes.
TfrmSMSNotice* ShowNoticeWindow(QWidget* owner, const TNoticeInfo& info, TNoticeServices services);

// The main window's end: the day notice is freed, a low-balance popup
// still open closes with cancel.
void FreeNoticeWindows();

}  // namespace quillon
