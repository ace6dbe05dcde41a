// "定时发送": the dialog in which the user picks the date and time of a
// scheduled send. It limits the date to the coming seven days; a time in the
// past is the page's to refuse.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "core/services/local_time.h"

class QComboBox;
class QDateEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QToolButton;

namespace quillon {

class TybCalendar;

class Tfrmtimesend : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrmtimesend(TLocalClock clock = LocalNow, QWidget* parent = nullptr);

  // The date of dtpdate with the time of dtptime, "yyyy-mm-dd hh:nn:ss".
  std::string ChosenTime() const;

  // OK: refused with an error box while the date lies beyond seven days.
  void accept() override;

  QDateEdit* dtpdate = nullptr;
  QTimeEdit* dtptime = nullptr;
  QComboBox* cmmday = nullptr;
  QListWidget* ListHoliday = nullptr;
  QPushButton* btnNow = nullptr;
  TybCalendar* ybCalendar1 = nullptr;
  QSpinBox* Spedtyear = nullptr;
  QSpinBox* Spedtmonth = nullptr;
  QToolButton* btnlastyear = nullptr;
  QToolButton* btnlastmonth = nullptr;
  QToolButton* btnnextmonth = nullptr;
  QToolButton* btnnextyear = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnclose = nullptr;

 private:
  void FillHolidays();
  void ShowDate(const QDate& date);
  void StepYear(int delta);
  void HolidayClicked(QListWidgetItem* item);
  QDate Today() const;

  TLocalClock clock_;
};

// Shows the dialog modally: the chosen "yyyy-mm-dd hh:nn:ss", or nothing
// when the user closes it without a schedule.
std::optional<std::string> ChooseSendTime(QWidget* parent, const TLocalClock& clock = LocalNow);

}  // namespace quillon
