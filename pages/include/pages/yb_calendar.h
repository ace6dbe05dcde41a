// The month calendar of the schedule dialog: a 7 x 7 grid of day names and
// days, each day with its festival, its lunar day (or the lunar month on its
// first day) or its solar term, in red or blue.
#pragma once

#include <QDate>
#include <QWidget>

#include <functional>

#include "core/lunar/month_calendar.h"

namespace quillon {

class TybCalendar : public QWidget {
  Q_OBJECT

 public:
  // `today` stands for the clock; the calendar starts on its date.
  explicit TybCalendar(QWidget* parent = nullptr, std::function<QDate()> today = nullptr);

  QDate CalendarDate() const { return date_; }
  // Moves to `date`; Changed only when it is another valid date.
  void SetCalendarDate(const QDate& date);

  // 1 year, 2 month, 3 day; -1 for any other index.
  int GetDateElement(int index) const;
  // Values below 1, months above 12, days beyond the month and unchanged
  // values are ignored. A day that the new month or year lacks becomes the
  // month's last day.
  void SetDateElement(int index, int value);

  void PrevMonth();
  void NextMonth();
  void PrevYear();
  void NextYear();

  static int DaysPerMonth(int year, int month);
  int DaysThisMonth() const;
  static bool IsLeapYear(int year);

  int StartOfWeek() const { return start_of_week_; }
  void SetStartOfWeek(int weekday);  // 0 (Sunday) .. 6
  // While set, the calendar follows the clock's date; any other date that
  // is set clears it.
  bool UseCurrentDate() const { return use_current_date_; }
  void SetUseCurrentDate(bool use);
  // A read-only calendar ignores clicks.
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }

  // The grid cell of the shown date, and where a cell lies on the widget.
  GridCell FocusedCell() const;
  QRect CellRect(GridCell cell) const;
  // A cell's two lines as one text when the cell is too narrow to show
  // them whole (they are drawn cut short with "…"); else empty.
  QString CellToolTip(GridCell cell) const;

  // Room for the widest one-name festival (" 澳门回归纪念", " Christmas
  // Day") beside the day number at the widget's font.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void Changed();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // A day cell's lines, their colours and where they go; empty texts for a
  // cell without a day.
  struct CellLines {
    QString first, second;
    bool first_red = false, second_red = false;
    QRect first_rect, second_rect;
  };
  CellLines LinesOf(GridCell cell) const;
  void Move(const QDate& date, bool from_clock);
  int Offset() const;

  std::function<QDate()> today_;
  QDate date_;
  int start_of_week_ = 0;
  bool use_current_date_ = true;
  bool read_only_ = false;
};

}  // namespace quillon
