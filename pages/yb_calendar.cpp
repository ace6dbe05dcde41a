/*
 * A month-grid calendar widget: a header row of weekday names sits above six rows of seven cells,
 * and each cell that holds a day of the month shows its number and festival on one line and
 * CalendarDay's second text below it. Every date change goes through Move, which ignores invalid
 * or unchanged dates, schedules a repaint and emits Changed. Cell contents are not stored: they
 * are worked out again from date_ and start_of_week_ whenever they are needed. CellRect and
 * LinesOf set the geometry that painting, tooltips and clicks all share, so text that painting
 * cuts short with "…" is the same text a tooltip gives whole.
 */
#include "pages/yb_calendar.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <string_view>
#include <vector>

namespace quillon {
namespace {

// Width of the gap between neighbouring cells; the grey background shows through it as the grid.
constexpr int kGridLine = 1;
// The narrowest cell that sizeHint asks for; it grows past this when WidestFirstLine needs more
// room.
constexpr int kCellWidth = 72;
// Cell height that sizeHint asks for; unlike the width, it is not measured from the font.
constexpr int kCellHeight = 46;
// Between a cell's edge and its text.
constexpr int kTextInset = 2;

// Converts to the chrono form taken by the month and year stepping helpers and by CalendarDay.
std::chrono::year_month_day ToCivil(const QDate& d) {
  return std::chrono::year{d.year()} / static_cast<unsigned>(d.month()) /
         static_cast<unsigned>(d.day());
}

QDate FromCivil(const std::chrono::year_month_day& d) {
  return QDate(static_cast<int>(d.year()), static_cast<int>(unsigned(d.month())),
               static_cast<int>(unsigned(d.day())));
}

// Builds the QString from the view's size, so the view does not need a terminating NUL.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// A Chinese name is never written with a blank inside it: a blank before a
// Chinese character parts two festivals that fall on the same day
// (" 建党节 香港回归纪念"); "Christmas Day" is one.
bool NamesOneFestival(std::string_view text) {
  // The loop starts at 1, so the leading blank before a first festival is ignored; i + 1 < size
  // makes sure a next byte exists. " 建党节 香港回归纪念" has a blank followed by a byte >= 0x80 before 香,
  // so it returns false. "Christmas Day" has a blank followed by 'D', so it returns true.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == ' ' && static_cast<unsigned char>(text[i + 1]) >= 0x80) return false;
  }
  return true;
}

// The widest first line a cell must show whole: the widest day number with
// the widest festival of one name, as the calendar's tables write them.
int WidestFirstLine(const QFontMetrics& metrics) {
  // Takes every month and day pair up to 31: the solar festival for each, and the lunar festival
  // for the same day in lunar year 2000, not a leap month. That makes 744 lookups, many of which
  // come back empty.
  std::vector<std::string_view> festivals;
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= 31; ++day) {
      festivals.push_back(CalendarSolarFestival(month, day));
      festivals.push_back(CalendarLunarFestival(LunarDate{2000, month, day, false}));
    }
  }
  int widest = 0;
  for (std::string_view festival : festivals) {
    if (!festival.empty() && NamesOneFestival(festival)) widest = std::max(widest, metrics.horizontalAdvance(Q(festival)));
  }
  // "30" stands for the widest day number; LinesOf puts the festival straight after the number, so
  // the two widths add up.
  return metrics.horizontalAdvance(QStringLiteral("30")) + widest;
}

}  // namespace

// With a null today function the system date is used. StrongFocus lets the widget take keyboard
// focus, which paintEvent shows as a dotted outline. WA_OpaquePaintEvent matches paintEvent, which
// fills the whole rect first.
TybCalendar::TybCalendar(QWidget* parent, std::function<QDate()> today)
    : QWidget(parent), today_(today ? std::move(today) : [] { return QDate::currentDate(); }) {
  date_ = today_();
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// from_clock is true only when SetUseCurrentDate jumps to today; every other change clears
// use_current_date_. date_ is set before Changed is emitted, so handlers already see the new date.
void TybCalendar::Move(const QDate& date, bool from_clock) {
  if (!date.isValid() || date == date_) return;
  if (!from_clock) use_current_date_ = false;
  date_ = date;
  update();
  emit Changed();
}

void TybCalendar::SetCalendarDate(const QDate& date) { Move(date, false); }

int TybCalendar::GetDateElement(int index) const {
  switch (index) {
    case 1: return date_.year();
    case 2: return date_.month();
    case 3: return date_.day();
    default: return -1;
  }
}

// Index 1 is the year (1 to 9999), 2 the month (1 to 12) and 3 the day (1 up to the length of the
// current month). A new year or month clamps the day to the new month's length: starting from
// 2026-01-31, SetDateElement(2, 2) gives min(31, 28), which is 2026-02-28.
void TybCalendar::SetDateElement(int index, int value) {
  if (value < 1 || index < 1 || index > 3) return;
  int y = date_.year();
  int m = date_.month();
  int d = date_.day();
  switch (index) {
    case 1:
      if (value > 9999) return;
      y = value;
      break;
    case 2:
      if (value > 12) return;
      m = value;
      break;
    case 3:
      if (value > DaysPerMonth(y, m)) return;
      d = value;
      break;
  }
  if (y == date_.year() && m == date_.month() && d == date_.day()) return;
  Move(QDate(y, m, std::min(d, DaysPerMonth(y, m))), false);
}

// Stepping goes through Move like any other change, so it also clears use_current_date_.
void TybCalendar::PrevMonth() { Move(FromCivil(StepMonths(ToCivil(date_), -1)), false); }
void TybCalendar::NextMonth() { Move(FromCivil(StepMonths(ToCivil(date_), 1)), false); }
void TybCalendar::PrevYear() { Move(FromCivil(StepYears(ToCivil(date_), -1)), false); }
void TybCalendar::NextYear() { Move(FromCivil(StepYears(ToCivil(date_), 1)), false); }

int TybCalendar::DaysPerMonth(int year, int month) { return DaysOfMonth(year, month); }
int TybCalendar::DaysThisMonth() const { return DaysOfMonth(date_.year(), date_.month()); }
bool TybCalendar::IsLeapYear(int year) { return IsGregorianLeapYear(year); }

// Only the layout changes, not the date, so the widget repaints without emitting Changed.
void TybCalendar::SetStartOfWeek(int weekday) {
  if (weekday < 0 || weekday > 6 || weekday == start_of_week_) return;
  start_of_week_ = weekday;
  update();
}

// Turning this on jumps to today_() with from_clock set, so the flag stays on. Turning it off
// leaves the date as it is.
void TybCalendar::SetUseCurrentDate(bool use) {
  if (use == use_current_date_) return;
  use_current_date_ = use;
  if (use) Move(today_(), true);
}

// Recomputed on each call, so a new start of week shifts every cell, the focus and click targets
// at once.
int TybCalendar::Offset() const { return MonthOffset(date_.year(), date_.month(), start_of_week_); }

GridCell TybCalendar::FocusedCell() const { return CellOfDay(date_.day(), Offset()); }

// Row 0 is the header. The pixels left over after dividing by 7 stay unused at the right and
// bottom. For a width of 511, w is (511 − 6) / 7 = 72, so column 3 starts at x = 3 × 73 = 219.
QRect TybCalendar::CellRect(GridCell cell) const {
  const int w = (width() - 6 * kGridLine) / 7;
  const int h = (height() - 6 * kGridLine) / 7;
  return QRect(cell.col * (w + kGridLine), cell.row * (h + kGridLine), w, h);
}

QSize TybCalendar::sizeHint() const {
  // The extra 2 pixels pay for the 1-pixel clip margin that paintEvent takes on each side of a
  // cell.
  const int cell_width = std::max(kCellWidth, WidestFirstLine(fontMetrics()) + 2 * kTextInset + 2);
  return QSize(7 * cell_width + 6 * kGridLine, 7 * kCellHeight + 6 * kGridLine);
}

// The header row and cells outside the month return empty lines, which paintEvent and CellToolTip
// rely on. The second line sits one font height plus 2 pixels below the first. It is indented by
// 10 pixels plus half the font's pixel size.
TybCalendar::CellLines TybCalendar::LinesOf(GridCell cell) const {
  const int day = DayOfCell(cell, Offset(), DaysThisMonth());
  if (cell.row < 1 || day == 0) return {};
  const CalendarDayTexts texts = CalendarDay(ToCivil(QDate(date_.year(), date_.month(), day)));
  const QRect r = CellRect(cell);
  const int indent = 10 + QFontInfo(font()).pixelSize() / 2;
  CellLines lines;
  lines.first = QString::number(day) + QString::fromStdString(texts.festival);
  lines.second = QString::fromStdString(texts.SecondLine());
  lines.first_red = texts.FirstLineRed();
  lines.second_red = texts.SecondLineRed();
  const int line = fontMetrics().height();
  lines.first_rect = QRect(r.left() + kTextInset, r.top() + kTextInset, r.width() - 2 * kTextInset, line);
  lines.second_rect = QRect(r.left() + indent, r.top() + kTextInset + line + 2, r.width() - indent - kTextInset, line);
  return lines;
}

// Returns text only when either line overflows its rect; a cell with empty lines has zero widths
// and so gets none. Both lines are joined by a newline, or the first is returned alone when the
// second is empty.
QString TybCalendar::CellToolTip(GridCell cell) const {
  const CellLines lines = LinesOf(cell);
  const QFontMetrics metrics = fontMetrics();
  const bool cut = metrics.horizontalAdvance(lines.first) > lines.first_rect.width() ||
                   metrics.horizontalAdvance(lines.second) > lines.second_rect.width();
  if (!cut) return {};
  return lines.second.isEmpty() ? lines.first : lines.first + QLatin1Char('\n') + lines.second;
}

// Only ToolTip events are handled, and only in rows 1 to 6. When there is no tip, any tooltip on
// show is hidden and the event is ignored, but true is still returned.
bool TybCalendar::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  QString tip;
  for (int row = 1; row <= 6 && tip.isEmpty(); ++row) {
    for (int col = 0; col < 7; ++col) {
      if (CellRect({col, row}).contains(help->pos())) {
        tip = CellToolTip({col, row});
        break;
      }
    }
  }
  if (tip.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), tip, this);
  }
  return true;
}

QSize TybCalendar::minimumSizeHint() const {
  // Fixed 40 × 32 cells, without measuring the font; at this size festival names are cut short and
  // only their tooltips give them whole.
  return QSize(7 * 40 + 6 * kGridLine, 7 * 32 + 6 * kGridLine);
}

void TybCalendar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Because the whole rect is filled first, the 1-pixel gaps and the leftover pixels from CellRect
  // show as grid lines.
  painter.fillRect(rect(), QColor(0xA0, 0xA0, 0xA0));  // the grid lines show between cells
  const QFontMetrics metrics(font());
  const GridCell focused = FocusedCell();

  for (int col = 0; col < 7; ++col) {
    const QRect r = CellRect({col, 0});
    painter.fillRect(r, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::ButtonText));
    const std::string_view name = WeekdayShortName(WeekdayOfColumn(col, start_of_week_));
    painter.drawText(r, Qt::AlignCenter, QString::fromUtf8(name.data(), static_cast<int>(name.size())));
  }
  for (int row = 1; row <= 6; ++row) {
    for (int col = 0; col < 7; ++col) {
      const QRect r = CellRect({col, row});
      const bool selected = GridCell{col, row} == focused;
      // The focused day is tinted even when the widget lacks keyboard focus; the dotted outline
      // below is drawn only with focus.
      painter.fillRect(r, selected ? QColor(0xC6, 0xDE, 0xFF) : QColor(Qt::white));
      const CellLines lines = LinesOf({col, row});
      if (lines.first.isEmpty()) continue;
      // What a cell cannot show whole ends in "…"; its tooltip has it all.
      painter.save();
      // The 1-pixel margin keeps text off the grid lines; save and restore stop the clip and pen
      // from carrying over to the next cell.
      painter.setClipRect(r.adjusted(1, 1, -1, -1));
      painter.setPen(lines.first_red ? Qt::red : Qt::blue);
      painter.drawText(lines.first_rect, Qt::AlignLeft | Qt::AlignTop,
                       metrics.elidedText(lines.first, Qt::ElideRight, lines.first_rect.width()));
      painter.setPen(lines.second_red ? Qt::red : Qt::blue);
      painter.drawText(lines.second_rect, Qt::AlignLeft | Qt::AlignTop,
                       metrics.elidedText(lines.second, Qt::ElideRight, lines.second_rect.width()));
      painter.restore();
    }
  }
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    // Shrinking by one pixel keeps the outline inside the cell.
    painter.drawRect(CellRect(focused).adjusted(0, 0, -1, -1));
  }
}

void TybCalendar::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // The base handler runs first. Read-only calendars and buttons other than the left one change
  // nothing.
  if (read_only_ || event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  for (int row = 1; row <= 6; ++row) {
    for (int col = 0; col < 7; ++col) {
      // A click on a grid gap matches no cell. A click on an empty cell gives day 0 and changes
      // nothing. SetDateElement emits Changed only when the day actually differs.
      if (!CellRect({col, row}).contains(p)) continue;
      if (const int day = DayOfCell({col, row}, Offset(), DaysThisMonth()); day != 0) {
        SetDateElement(3, day);
      }
      return;
    }
  }
}

}  // namespace quillon
