/*
 * Builds the modal dialog that picks the date and time for a scheduled send, driven by an
 * injectable clock. The date picker leads: its changes move the calendar and quietly set the year
 * and month spin boxes, while calendar changes are written back into the picker. The spin boxes
 * and step buttons move the calendar, and a festival list can jump it to a listed date. OK checks
 * the picked date against the current time before closing. ChooseSendTime returns the formatted
 * date and time, or nothing on cancel.
 */
#include "pages/time_send_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

#include "core/lunar/month_calendar.h"
#include "gui/msg_box.h"
#include "pages/yb_calendar.h"

namespace quillon {
namespace {

// Spin-box changes move the calendar only within these years; the year
// buttons stop at their ends too.
constexpr int kFirstSpinYear = 1901;
constexpr int kLastSpinYear = 2099;

// Converts to a chrono civil date for the festival and scheduling helpers, with no range check
// here.
std::chrono::year_month_day ToCivil(const QDate& d) {
  return std::chrono::year{d.year()} / static_cast<unsigned>(d.month()) /
         static_cast<unsigned>(d.day());
}

QToolButton* StepButton(const QString& text, const QString& hint, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(hint);
  button->setAutoRaise(false);
  return button;
}

}  // namespace

Tfrmtimesend::Tfrmtimesend(TLocalClock clock, QWidget* parent)
    : QDialog(parent), clock_(clock ? std::move(clock) : TLocalClock(LocalNow)) {
  setWindowTitle(QStringLiteral("定时发送"));
  setModal(true);
  const TLocalTime now = clock_();

  auto* title = new QLabel(QStringLiteral("请选择发送时间和日期"), this);
  dtpdate = new QDateEdit(this);
  dtpdate->setObjectName("dtpdate");
  dtpdate->setDisplayFormat("yyyy-MM-dd");
  dtpdate->setCalendarPopup(true);
  dtpdate->setMinimumDate(QDate(100, 1, 1));
  dtptime = new QTimeEdit(this);
  dtptime->setObjectName("dtptime");
  dtptime->setDisplayFormat("HH:mm:ss");

  btnlastyear = StepButton("<<", QStringLiteral("上一年"), this);
  btnlastyear->setObjectName("btnlastyear");
  btnlastmonth = StepButton("<", QStringLiteral("上一月"), this);
  btnlastmonth->setObjectName("btnlastmonth");
  btnnextmonth = StepButton(">", QStringLiteral("下一月"), this);
  btnnextmonth->setObjectName("btnnextmonth");
  btnnextyear = StepButton(">>", QStringLiteral("下一年"), this);
  btnnextyear->setObjectName("btnnextyear");
  Spedtyear = new QSpinBox(this);
  Spedtyear->setObjectName("Spedtyear");
  // The spin box accepts 1 to 2099, but its handler below moves the calendar only from 1901 on.
  Spedtyear->setRange(1, 2099);  // four digits at most
  Spedtmonth = new QSpinBox(this);
  Spedtmonth->setObjectName("Spedtmonth");
  Spedtmonth->setRange(1, 12);
  btnNow = new QPushButton(QStringLiteral("返回当日"), this);
  btnNow->setObjectName("btnNow");
  btnNow->setAutoDefault(false);

  // The calendar takes today from the same clock_, so a test clock controls it too.
  ybCalendar1 = new TybCalendar(this, [this] { return Today(); });
  ybCalendar1->setObjectName("ybCalendar1");
  ybCalendar1->SetStartOfWeek(0);
  ybCalendar1->SetUseCurrentDate(false);

  cmmday = new QComboBox(this);
  cmmday->setObjectName("cmmday");
  cmmday->addItems({"7", "15", "30", "60"});
  cmmday->setCurrentIndex(0);
  ListHoliday = new QListWidget(this);
  ListHoliday->setObjectName("ListHoliday");
  ListHoliday->setMinimumWidth(230);

  auto* note = new QLabel(QStringLiteral("注：定时时间小于当前时间，短信将立即发送"), this);
  note->setStyleSheet("color: #C00000");
  btnOK = new QPushButton(QStringLiteral("确定(&O)"), this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnclose = new QPushButton(QStringLiteral("关闭(&C)"), this);
  btnclose->setObjectName("btnclose");
  btnclose->setAutoDefault(false);

  auto* pickers = new QHBoxLayout;
  pickers->addWidget(dtpdate);
  pickers->addWidget(dtptime);
  pickers->addStretch();

  auto* steps = new QHBoxLayout;
  steps->addWidget(btnlastyear);
  steps->addWidget(btnlastmonth);
  steps->addWidget(Spedtyear);
  steps->addWidget(new QLabel(QStringLiteral("年"), this));
  steps->addWidget(Spedtmonth);
  steps->addWidget(new QLabel(QStringLiteral("月"), this));
  steps->addWidget(btnnextmonth);
  steps->addWidget(btnnextyear);
  steps->addStretch();
  steps->addWidget(btnNow);

  auto* left = new QVBoxLayout;
  left->addLayout(steps);
  left->addWidget(ybCalendar1, 1);

  auto* span = new QHBoxLayout;
  span->addWidget(new QLabel(QStringLiteral("显示"), this));
  span->addWidget(cmmday);
  span->addWidget(new QLabel(QStringLiteral("天内的节假日"), this));
  span->addStretch();
  auto* right = new QVBoxLayout;
  right->addLayout(span);
  right->addWidget(ListHoliday, 1);

  auto* middle = new QHBoxLayout;
  middle->addLayout(left, 1);
  middle->addLayout(right);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(note);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnclose);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addLayout(pickers);
  layout->addLayout(middle, 1);
  layout->addLayout(buttons);

  // The pickers start on now; the calendar, the spin boxes and the festival
  // list follow the date picker.
  dtpdate->setDate(QDate(now.Year, now.Month, now.Day));
  dtptime->setTime(QTime(now.Hour, now.Minute, now.Second));
  ShowDate(dtpdate->date());
  FillHolidays();

  connect(dtpdate, &QDateEdit::dateChanged, this, [this](const QDate& d) { ShowDate(d); });
  connect(ybCalendar1, &TybCalendar::Changed, this,
          [this] { dtpdate->setDate(ybCalendar1->CalendarDate()); });
  connect(Spedtyear, &QSpinBox::valueChanged, this, [this](int y) {
    // Element 1 is the year. Years outside 1901 to 2099 change only the spin box and leave the
    // calendar where it was.
    if (y >= kFirstSpinYear && y <= kLastSpinYear) ybCalendar1->SetDateElement(1, y);
  });
  connect(Spedtmonth, &QSpinBox::valueChanged, this, [this](int m) {
    // The day (element 3) is clamped before the month is set, so the calendar never holds a day
    // past the month's end. Example: on 31 January 2023, choosing month 2 gives last = 28, so the
    // day becomes 28 and then the month becomes 2.
    const int last = TybCalendar::DaysPerMonth(ybCalendar1->GetDateElement(1), m);
    if (ybCalendar1->GetDateElement(3) > last) ybCalendar1->SetDateElement(3, last);
    ybCalendar1->SetDateElement(2, m);
  });
  connect(btnlastmonth, &QToolButton::clicked, ybCalendar1, &TybCalendar::PrevMonth);
  connect(btnnextmonth, &QToolButton::clicked, ybCalendar1, &TybCalendar::NextMonth);
  connect(btnlastyear, &QToolButton::clicked, this, [this] { StepYear(-1); });
  connect(btnnextyear, &QToolButton::clicked, this, [this] { StepYear(1); });
  connect(btnNow, &QPushButton::clicked, this, [this] { ybCalendar1->SetCalendarDate(Today()); });
  // The festival list is refilled from the picker's current date only when the span changes.
  connect(cmmday, &QComboBox::currentIndexChanged, this, [this] { FillHolidays(); });
  connect(ListHoliday, &QListWidget::itemClicked, this, &Tfrmtimesend::HolidayClicked);
  connect(btnOK, &QPushButton::clicked, this, &Tfrmtimesend::accept);
  connect(btnclose, &QPushButton::clicked, this, &Tfrmtimesend::reject);
}

QDate Tfrmtimesend::Today() const {
  const TLocalTime now = clock_();
  return QDate(now.Year, now.Month, now.Day);
}

void Tfrmtimesend::ShowDate(const QDate& date) {
  // The spin boxes are blocked while they are set, so their valueChanged handlers do not push the
  // same year and month back into the calendar.
  ybCalendar1->SetCalendarDate(date);
  const QSignalBlocker year_blocker(Spedtyear);
  const QSignalBlocker month_blocker(Spedtmonth);
  Spedtyear->setValue(date.year());
  Spedtmonth->setValue(date.month());
}

void Tfrmtimesend::StepYear(int delta) {
  const int shown = ybCalendar1->GetDateElement(1);
  // Steps in either direction only while the shown year is 1901 to 2098. Example: from 2098 the
  // next-year button reaches 2099, and from then on both buttons do nothing.
  if (shown > kLastSpinYear - 1 || shown <= 1900) return;
  if (delta < 0) {
    ybCalendar1->PrevYear();
  } else {
    ybCalendar1->NextYear();
  }
}

void Tfrmtimesend::FillHolidays() {
  ListHoliday->clear();
  for (const std::string& line :
       FestivalLines(ToCivil(dtpdate->date()), FestivalSpanOfIndex(cmmday->currentIndex()))) {
    ListHoliday->addItem(QString::fromStdString(line));
  }
}

void Tfrmtimesend::HolidayClicked(QListWidgetItem* item) {
  // A null item, or a line with no readable date, sends the calendar back to today.
  const auto date = item ? FestivalLineDate(item->text().toStdString()) : std::nullopt;
  ybCalendar1->SetCalendarDate(
      date ? QDate(static_cast<int>(date->year()), static_cast<int>(unsigned(date->month())),
                   static_cast<int>(unsigned(date->day())))
           : Today());
}

std::string Tfrmtimesend::ChosenTime() const {
  const QDate d = dtpdate->date();
  const QTime t = dtptime->time();
  // Joins the picker's date with the time editor's value. The calendar is not read, because its
  // changes already reached dtpdate.
  return FormatDateTime(TLocalTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
}

void Tfrmtimesend::accept() {
  const TLocalTime now = clock_();
  // Now as a local instant with no time zone, built field by field from clock_.
  const std::chrono::local_seconds instant =
      std::chrono::local_days{std::chrono::year{now.Year} / static_cast<unsigned>(now.Month) /
                              static_cast<unsigned>(now.Day)} +
      std::chrono::hours{now.Hour} + std::chrono::minutes{now.Minute} +
      std::chrono::seconds{now.Second};
  // Only the picked date is checked against now, and the time editor is not consulted. A rejected
  // date shows an error and keeps the dialog open.
  if (!ScheduleDateWithinLimit(ToCivil(dtpdate->date()), instant)) {
    MessageDlgButtons(QStringLiteral("定时发送的日期应该在7天内。"), QStringLiteral("错误"),
                      kMsgIconError, 0, 0, MsgBoxCaptions(0), this);
    return;
  }
  QDialog::accept();
}

std::optional<std::string> ChooseSendTime(QWidget* parent, const TLocalClock& clock) {
  Tfrmtimesend dialog(clock, parent);
  // Cancel or close gives nullopt. The dialog lives on the stack for this call only.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.ChosenTime();
}

}  // namespace quillon
