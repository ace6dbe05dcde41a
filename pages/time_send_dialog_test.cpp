/*
 * Exercises the scheduled-send dialog Tfrmtimesend and the ChooseSendTime helper against a clock
 * that always returns one fixed local time, so every expected date can be reproduced. Each test
 * builds the dialog from FixedClock and drives its widgets either directly or through QTest
 * clicks. It then reads back the date picker, calendar and year and month spin boxes through
 * StateOf, and ExpectInStep asserts that all four agree on one date. Where a modal appears, the
 * triggering action runs inside WithModal: its first lambda acts on the modal it is given, and
 * WithModal returns the value of its second lambda.
 */
#include "pages/time_send_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include "gui/msg_box.h"
#include "modal_helper.h"
#include "pages/yb_calendar.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::ModalAs;
using testing::WithModal;

// Lunar new year's day 2008, mid-morning.
TLocalClock FixedClock(TLocalTime now = {2008, 2, 7, 10, 30, 0}) {
  // The time is captured by value, so each call to the clock gives the same moment however long
  // the test runs.
  return [now] { return now; };
}

// One reading of the four date views: calendar is the date the TybCalendar holds, and year and
// month are the spin box values.
struct Shown {
  QDate date, calendar;
  int year, month;
};

Shown StateOf(const Tfrmtimesend& d) {
  return {d.dtpdate->date(), d.ybCalendar1->CalendarDate(), d.Spedtyear->value(), d.Spedtmonth->value()};
}

// EXPECT rather than ASSERT, so a mismatch in one view still lets the other views be reported.
void ExpectInStep(const Tfrmtimesend& d, const QDate& want) {
  const Shown s = StateOf(d);
  EXPECT_EQ(s.date, want);
  EXPECT_EQ(s.calendar, want);
  EXPECT_EQ(s.year, want.year());
  EXPECT_EQ(s.month, want.month());
}

TEST(Tfrmtimesend, OpensOnNowWithTheFormTexts) {
  Tfrmtimesend dialog(FixedClock());
  EXPECT_EQ(dialog.windowTitle(), "定时发送");
  ExpectInStep(dialog, QDate(2008, 2, 7));
  EXPECT_EQ(dialog.dtptime->time(), QTime(10, 30, 0));
  EXPECT_EQ(dialog.cmmday->currentText(), "7");
  EXPECT_EQ(dialog.cmmday->count(), 4);
  ASSERT_EQ(dialog.ListHoliday->count(), 1);  // 02-07..02-13: 情人节 is the eighth day
  EXPECT_EQ(dialog.ListHoliday->item(0)->text(), "2008-02-07   *春节");
  EXPECT_EQ(dialog.btnOK->text(), "确定(&O)");
  EXPECT_EQ(dialog.btnclose->text(), "关闭(&C)");
  EXPECT_EQ(dialog.btnNow->text(), "返回当日");
  EXPECT_EQ(dialog.btnlastyear->toolTip(), "上一年");
  EXPECT_EQ(dialog.btnnextmonth->toolTip(), "下一月");
  // The note label has no member of its own, so every child label is scanned for its text.
  bool note = false;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    note = note || label->text() == "注：定时时间小于当前时间，短信将立即发送";
  }
  EXPECT_TRUE(note);
}

// Date picker, calendar and spin boxes follow whichever of them the user moves.
TEST(Tfrmtimesend, PickerCalendarAndSpinBoxesStayInStep) {
  Tfrmtimesend dialog(FixedClock());
  // The 31st is used so that the month steps below land on a month with fewer days.
  dialog.dtpdate->setDate(QDate(2026, 3, 31));
  ExpectInStep(dialog, QDate(2026, 3, 31));
  QTest::mouseClick(dialog.btnnextmonth, Qt::LeftButton);
  // Next month from 31 March clamps to 30 April, the last day of April.
  ExpectInStep(dialog, QDate(2026, 4, 30));
  QTest::mouseClick(dialog.btnlastmonth, Qt::LeftButton);
  // Going back keeps the clamped day, so the result is 30 March, not 31 March.
  ExpectInStep(dialog, QDate(2026, 3, 30));
  dialog.ybCalendar1->SetCalendarDate(QDate(2026, 1, 31));
  ExpectInStep(dialog, QDate(2026, 1, 31));
  dialog.Spedtmonth->setValue(2);  // no 31 February: the month's last day
  ExpectInStep(dialog, QDate(2026, 2, 28));
  dialog.Spedtyear->setValue(2030);
  ExpectInStep(dialog, QDate(2030, 2, 28));
  dialog.Spedtyear->setValue(1900);  // outside 1901..2099: the calendar stays
  // Only the calendar is asserted here; the other views are not checked for this out-of-range
  // year.
  EXPECT_EQ(dialog.ybCalendar1->CalendarDate(), QDate(2030, 2, 28));
  dialog.dtpdate->setDate(QDate(2008, 2, 29));
  QTest::mouseClick(dialog.btnnextyear, Qt::LeftButton);
  // 29 February 2008 plus a year clamps to 28 February 2009, because 2009 is not a leap year.
  ExpectInStep(dialog, QDate(2009, 2, 28));
  QTest::mouseClick(dialog.btnNow, Qt::LeftButton);
  ExpectInStep(dialog, QDate(2008, 2, 7));

  // The dialog is shown at its size hint so the calendar is laid out before a click at a cell's
  // pixel position.
  dialog.resize(dialog.sizeHint());
  dialog.show();
  TybCalendar& cal = *dialog.ybCalendar1;
  // The centre of day 20's cell in the February 2008 grid is clicked, and every view must follow
  // it to that day.
  QTest::mouseClick(&cal, Qt::LeftButton, {}, cal.CellRect(CellOfDay(20, MonthOffset(2008, 2, 0))).center());
  ExpectInStep(dialog, QDate(2008, 2, 20));
}

TEST(Tfrmtimesend, YearButtonsStopAtTheEndsOfTheirRange) {
  struct Case {
    QDate from;
    // A pointer to member, so one loop can click either year button on a freshly built dialog.
    QToolButton* Tfrmtimesend::*button;
    QDate to;
  } const cases[] = {
      {QDate(2098, 5, 1), &Tfrmtimesend::btnnextyear, QDate(2099, 5, 1)},
      {QDate(2099, 5, 1), &Tfrmtimesend::btnnextyear, QDate(2099, 5, 1)},
      {QDate(2099, 5, 1), &Tfrmtimesend::btnlastyear, QDate(2099, 5, 1)},
      {QDate(1901, 5, 1), &Tfrmtimesend::btnlastyear, QDate(1900, 5, 1)},
      {QDate(1900, 5, 1), &Tfrmtimesend::btnlastyear, QDate(1900, 5, 1)},
      {QDate(1900, 5, 1), &Tfrmtimesend::btnnextyear, QDate(1900, 5, 1)},
      {QDate(1850, 5, 1), &Tfrmtimesend::btnnextyear, QDate(1850, 5, 1)},
  };
  // In these cases a click moves the calendar only when its year starts between 1901 and 2098;
  // from 2099, 1900 or 1850 neither button changes it.
  for (const auto& c : cases) {
    Tfrmtimesend dialog(FixedClock());
    dialog.dtpdate->setDate(c.from);
    QTest::mouseClick(dialog.*c.button, Qt::LeftButton);
    // The start date goes into the failure message so that a failing case can be told apart.
    EXPECT_EQ(dialog.ybCalendar1->CalendarDate(), c.to) << c.from.toString(Qt::ISODate).toStdString();
  }
}

TEST(Tfrmtimesend, FestivalListFollowsTheSpanAndALineSetsTheCalendar) {
  // Starting on 1 February lets the span at index 3 reach the festival on 21 February, growing the
  // list from one line to six.
  Tfrmtimesend dialog(FixedClock({2008, 2, 1, 9, 0, 0}));
  EXPECT_EQ(dialog.ListHoliday->count(), 1);
  dialog.cmmday->setCurrentIndex(3);
  ASSERT_EQ(dialog.ListHoliday->count(), 6);
  QListWidgetItem* lantern = dialog.ListHoliday->item(2);
  // The text is compared exactly, so the padding between date and name is pinned too; compare it
  // with the starred line in the opening test.
  EXPECT_EQ(lantern->text(), "2008-02-21    元宵节");
  dialog.resize(dialog.sizeHint());
  dialog.show();
  // QListWidget takes mouse input on its viewport, and visualItemRect is only meaningful once the
  // dialog has been shown and laid out.
  QTest::mouseClick(dialog.ListHoliday->viewport(), Qt::LeftButton, {},
                    dialog.ListHoliday->visualItemRect(lantern).center());
  ExpectInStep(dialog, QDate(2008, 2, 21));
  // A line that is no date returns the calendar to today.
  dialog.ListHoliday->addItem("no date here");
  QListWidgetItem* odd = dialog.ListHoliday->item(dialog.ListHoliday->count() - 1);
  QTest::mouseClick(dialog.ListHoliday->viewport(), Qt::LeftButton, {},
                    dialog.ListHoliday->visualItemRect(odd).center());
  // Today is the fixed 1 February, not the 21st that was selected before.
  ExpectInStep(dialog, QDate(2008, 2, 1));
}

// Seven days ahead closes the dialog with the chosen time; eight keeps it
// open behind the error box.
TEST(Tfrmtimesend, OkAllowsSevenDaysAhead) {
  {
    Tfrmtimesend dialog(FixedClock());
    dialog.show();
    // 15 February is eight days after the fixed 7 February, one day past what OK allows.
    dialog.dtpdate->setDate(QDate(2008, 2, 15));
    QString title, text;
    WithModal(
        [&](QWidget* modal) {
          if (auto* box = ModalAs<TMessageDialog>(modal)) {
            title = box->windowTitle();
            text = box->MessageLabel()->text();
            // Closing the error box with its first button lets the click inside WithModal return.
            box->Buttons().front()->click();
          }
        },
        [&] { QTest::mouseClick(dialog.btnOK, Qt::LeftButton); return 0; });
    EXPECT_EQ(title, "错误");
    EXPECT_EQ(text, "定时发送的日期应该在7天内。");
    EXPECT_TRUE(dialog.isVisible());
    // The dialog did not end as Accepted, so OK did not close it.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
  }
  // ChooseSendTime runs the dialog modally. The handler sets 14 February, seven days ahead, and
  // presses OK, and the returned string joins date and time as yyyy-MM-dd hh:mm:ss.
  const auto chosen = WithModal(
      [](QWidget* modal) {
        if (auto* d = ModalAs<Tfrmtimesend>(modal)) {
          d->dtpdate->setDate(QDate(2008, 2, 14));
          d->dtptime->setTime(QTime(8, 5, 9));
          QTest::mouseClick(d->btnOK, Qt::LeftButton);
        }
      },
      [] { return ChooseSendTime(nullptr, FixedClock()); });
  EXPECT_EQ(chosen, std::optional<std::string>("2008-02-14 08:05:09"));
  const auto cancelled = WithModal(
      [](QWidget* modal) {
        if (auto* d = ModalAs<Tfrmtimesend>(modal)) QTest::mouseClick(d->btnclose, Qt::LeftButton);
      },
      [] { return ChooseSendTime(nullptr, FixedClock()); });
  // Closing instead of pressing OK gives nullopt rather than a time.
  EXPECT_EQ(cancelled, std::nullopt);
}

// December: "澳门回归纪念" and "Christmas Day" in the calendar and the list.
TEST(Tfrmtimesend, Screenshot) {
  Tfrmtimesend dialog(FixedClock({2008, 12, 18, 10, 30, 0}));
  // The screenshot is taken at the size hint so it stays the same from run to run.
  dialog.cmmday->setCurrentIndex(1);
  dialog.resize(dialog.sizeHint());
  testing::SaveAndCheckScreenshot(dialog, testing::ScreenshotDir() / "schedule-dialog.png");
}

}  // namespace
}  // namespace quillon
