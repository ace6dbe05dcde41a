#include "pages/yb_calendar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <functional>
#include <string>

#include "screenshot_check.h"

namespace quillon {
namespace {

QDate FixedToday() { return QDate(2008, 2, 7); }

struct Calendar {
  TybCalendar widget{nullptr, FixedToday};
  QSignalSpy changes{&widget, &TybCalendar::Changed};
};

// Operations that change nothing raise no change and keep the date; those
// that do raise one.
TEST(TybCalendar, ChangeOnlyOnARealChange) {
  struct Case {
    const char* name;
    std::function<void(TybCalendar&)> act;
    QDate after;  // invalid: unchanged
  } const cases[] = {
      {"same year", [](TybCalendar& c) { c.SetDateElement(1, 2008); }, {}},
      {"same month", [](TybCalendar& c) { c.SetDateElement(2, 2); }, {}},
      {"same day", [](TybCalendar& c) { c.SetDateElement(3, 7); }, {}},
      {"day 0", [](TybCalendar& c) { c.SetDateElement(3, 0); }, {}},
      {"day 30 in February", [](TybCalendar& c) { c.SetDateElement(3, 30); }, {}},
      {"month 13", [](TybCalendar& c) { c.SetDateElement(2, 13); }, {}},
      {"year -1", [](TybCalendar& c) { c.SetDateElement(1, -1); }, {}},
      {"index 4", [](TybCalendar& c) { c.SetDateElement(4, 3); }, {}},
      {"same date", [](TybCalendar& c) { c.SetCalendarDate(QDate(2008, 2, 7)); }, {}},
      {"invalid date", [](TybCalendar& c) { c.SetCalendarDate(QDate()); }, {}},
      {"start of week", [](TybCalendar& c) { c.SetStartOfWeek(3); }, {}},
      {"day 29", [](TybCalendar& c) { c.SetDateElement(3, 29); }, QDate(2008, 2, 29)},
      {"month 12", [](TybCalendar& c) { c.SetDateElement(2, 12); }, QDate(2008, 12, 7)},
      {"year 1999", [](TybCalendar& c) { c.SetDateElement(1, 1999); }, QDate(1999, 2, 7)},
      {"next month", [](TybCalendar& c) { c.NextMonth(); }, QDate(2008, 3, 7)},
      {"previous year", [](TybCalendar& c) { c.PrevYear(); }, QDate(2007, 2, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Calendar cal;
    c.act(cal.widget);
    EXPECT_EQ(cal.changes.count(), c.after.isValid() ? 1 : 0);
    EXPECT_EQ(cal.widget.CalendarDate(), c.after.isValid() ? c.after : QDate(2008, 2, 7));
  }
}

TEST(TybCalendar, SteppingClampsTheDayAndClearsUseCurrentDate) {
  Calendar cal;
  EXPECT_TRUE(cal.widget.UseCurrentDate());
  cal.widget.SetCalendarDate(QDate(2026, 3, 31));
  EXPECT_FALSE(cal.widget.UseCurrentDate());
  cal.widget.NextMonth();
  EXPECT_EQ(cal.widget.CalendarDate(), QDate(2026, 4, 30));
  cal.widget.SetCalendarDate(QDate(2008, 2, 29));
  cal.widget.NextYear();
  EXPECT_EQ(cal.widget.CalendarDate(), QDate(2009, 2, 28));
  EXPECT_EQ(cal.widget.DaysThisMonth(), 28);
  // A month whose length lacks the day: the day becomes its last one.
  cal.widget.SetCalendarDate(QDate(2026, 1, 31));
  cal.widget.SetDateElement(2, 2);
  EXPECT_EQ(cal.widget.CalendarDate(), QDate(2026, 2, 28));
  EXPECT_EQ(cal.widget.GetDateElement(0), -1);
  EXPECT_EQ(cal.widget.GetDateElement(2), 2);
  cal.widget.SetUseCurrentDate(true);
  EXPECT_EQ(cal.widget.CalendarDate(), FixedToday());
}

// A click on a cell with a day sets that day; a click on the day names, on
// an empty cell or on a read-only calendar does nothing.
TEST(TybCalendar, ClickSetsTheDay) {
  Calendar cal;
  cal.widget.resize(cal.widget.sizeHint());
  cal.widget.show();
  // February 2008 begins on a Friday: with Sunday first, day 1 is in column 5.
  EXPECT_EQ(cal.widget.FocusedCell(), (GridCell{4, 2}));  // the 7th, a Thursday
  const auto click = [&](GridCell cell) {
    QTest::mouseClick(&cal.widget, Qt::LeftButton, {}, cal.widget.CellRect(cell).center());
  };
  click({3, 4});  // the 20th
  EXPECT_EQ(cal.widget.CalendarDate(), QDate(2008, 2, 20));
  EXPECT_EQ(cal.widget.FocusedCell(), (GridCell{3, 4}));
  EXPECT_EQ(cal.changes.count(), 1);
  click({2, 0});
  click({0, 1});
  click({6, 6});
  EXPECT_EQ(cal.widget.CalendarDate(), QDate(2008, 2, 20));
  cal.widget.SetReadOnly(true);
  click({5, 1});
  EXPECT_EQ(cal.widget.CalendarDate(), QDate(2008, 2, 20));
  cal.widget.SetReadOnly(false);
  cal.widget.SetStartOfWeek(1);  // Monday first: the 1st moves to column 4
  click({4, 1});
  EXPECT_EQ(cal.widget.CalendarDate(), QDate(2008, 2, 1));
}

// At its own size the calendar shows each festival whole beside its day;
// two festivals on one day, or a cell made narrow, are cut short with "…"
// and the cell's tooltip holds the whole text.
TEST(TybCalendar, FestivalsFitTheirCellsOrShowWholeInTheTooltip) {
  TybCalendar widget(nullptr, FixedToday);
  widget.resize(widget.sizeHint());
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  struct Case {
    QDate date;
    const char* first_line;
    bool whole;
  } const cases[] = {
      {QDate(2008, 12, 20), "20 澳门回归纪念", true},
      {QDate(2008, 12, 25), "25 Christmas Day", true},
      {QDate(2008, 3, 15), "15 消费者权益日", true},
      {QDate(2008, 11, 12), "12 孙中山诞辰纪念", true},
      {QDate(2008, 2, 7), "7*春节", true},
      {QDate(2008, 7, 1), "1 建党节 香港回归纪念", false},
  };
  const QFontMetrics metrics(widget.font());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    widget.SetCalendarDate(c.date);
    const GridCell cell = widget.FocusedCell();
    const QRect rect = widget.CellRect(cell);
    if (c.whole) {
      EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8(c.first_line)), rect.width() - 4);
      EXPECT_EQ(widget.CellToolTip(cell), "");
      continue;
    }
    const QString tip = widget.CellToolTip(cell);
    EXPECT_TRUE(tip.startsWith(QString::fromUtf8(c.first_line) + "\n")) << tip.toStdString();
    QHelpEvent help(QEvent::ToolTip, rect.center(), widget.mapToGlobal(rect.center()));
    QApplication::sendEvent(&widget, &help);
    EXPECT_EQ(QToolTip::text(), tip);
  }

  widget.resize(widget.minimumSizeHint());
  widget.SetCalendarDate(QDate(2008, 12, 20));
  EXPECT_TRUE(widget.CellToolTip(widget.FocusedCell()).startsWith("20 澳门回归纪念\n"));
  QToolTip::hideText();
}

// July: one cell cut short.
TEST(TybCalendar, Screenshot) {
  TybCalendar widget(nullptr, FixedToday);
  widget.SetCalendarDate(QDate(2008, 7, 7));
  widget.resize(widget.sizeHint());
  testing::SaveAndCheckScreenshot(widget, testing::ScreenshotDir() / "lunar-month-calendar.png");
}

}  // namespace
}  // namespace quillon
