// What the schedule dialog's month calendar shows and how its grid is laid
// out: the calendar's own festival texts, the texts of a day's cell, the
// festival list of the coming days, the 7 x 7 grid arithmetic and the
// seven-day limit of a scheduled send.
//
// Lunar dates, lunar texts and solar terms come from the one engine in
// lunar_calendar.h; only the years its term data does not cover fall back to
// the mean-year formula below, so that a term never falls on two different
// days in two places of the program.
//
// Dates are civil dates with no time zone.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lunar/lunar_calendar.h"

namespace quillon {

// ---- festivals ------------------------------------------------------------

// Festival entries are "mmdd" + a marker ("*" for a day off, else a blank)
// + the name. The text of a day is the marker and name of the last entry
// whose first four characters are the day's "mmdd"; empty when none is.
std::string_view FestivalEntryText(std::span<const std::string_view> entries, int month, int day);

// The calendar's Gregorian festival of a month and day (" 情人节", "*国庆节").
std::string_view CalendarSolarFestival(int month, int day);
// The calendar's lunar festival ("*春节" on 1/1). None on a day of a leap
// month: its days repeat the numbers of the month before, and a festival
// would show twice in one year.
std::string_view CalendarLunarFestival(const LunarDate& date);

// ---- lunar date and solar term of a calendar day -------------------------

// The lunar date the calendar shows: from 1900-01-31 to 2100-12-31, else none.
std::optional<LunarDate> CalendarLunarDate(std::chrono::year_month_day date);

// The instant of term 1..24 (1 = 小寒) of a Gregorian year by the mean-year
// formula: (year - 1900) mean years plus the term's offset after
// 1900-01-06 02:05. A naive local time.
std::chrono::local_time<std::chrono::milliseconds> FormulaSolarTermTime(int year, int term);
// Term 1..24 whose formula instant falls on the date, else 0.
int FormulaSolarTermOfDate(std::chrono::year_month_day date);

// The term the calendar shows on a date: the engine's term days for the
// years of its data, the formula for the years outside them.
int CalendarSolarTerm(std::chrono::year_month_day date);

// ---- the texts of a day's cell -------------------------------------------

struct CalendarDayTexts {
  std::string festival;  // solar festival + lunar festival, markers included
  std::string term;      // short term name, or empty
  std::string lunar;     // month name on a lunar month's first day, else day name; empty with a term
  // The first line (day number + festival) is red with a term or a
  // festival, else blue; the second line is red for a term, blue for the
  // lunar text.
  bool FirstLineRed() const { return !festival.empty() || !term.empty(); }
  const std::string& SecondLine() const { return term.empty() ? lunar : term; }
  bool SecondLineRed() const { return !term.empty(); }
};
CalendarDayTexts CalendarDay(std::chrono::year_month_day date);

// ---- festival list -------------------------------------------------------

// The span in days for the "coming days" combo's item index: 7, 15, 30, 60;
// 7 for no item or an unknown one.
int FestivalSpanOfIndex(int index);

// One line for each day of `span` days from `first` on that has a solar or
// a lunar festival: "yyyy-mm-dd" + two blanks + solar festival + a blank +
// lunar festival.
std::vector<std::string> FestivalLines(std::chrono::year_month_day first, int span);

// The date at the head of a festival line ("yyyy-mm-dd"), none when it does
// not parse.
std::optional<std::chrono::year_month_day> FestivalLineDate(std::string_view line);

// ---- grid arithmetic -----------------------------------------------------

bool IsGregorianLeapYear(int year);
// 28..31; 0 for a month outside 1..12.
int DaysOfMonth(int year, int month);

// The grid shows 7 columns and 7 rows: row 0 holds the day names, rows 1..6
// the days. The month offset places day d at column (d - offset) mod 7 of
// row (d - offset) div 7 + 1; it lies in -5..1.
// `startOfWeek` 0..6 is the weekday of column 0 (0 = Sunday).
int MonthOffset(int year, int month, int startOfWeek);

struct GridCell {
  int col = 0;
  int row = 0;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};
GridCell CellOfDay(int day, int offset);
// The day number a cell shows, 0 for a cell without one (row 0 included).
int DayOfCell(GridCell cell, int offset, int daysOfMonth);
// 0 (Sunday) .. 6: the weekday whose name heads a column.
int WeekdayOfColumn(int col, int startOfWeek);
// "日", "一" .. "六".
std::string_view WeekdayShortName(int weekday);

// By months: the day is kept, or becomes the new month's last day when it
// does not exist there (31 March + 1 month = 30 April).
std::chrono::year_month_day StepMonths(std::chrono::year_month_day date, int delta);
// By years: 29 February becomes 28 February first.
std::chrono::year_month_day StepYears(std::chrono::year_month_day date, int delta);

// ---- the seven-day limit -------------------------------------------------

// A scheduled send may be dated at most seven days after now: the chosen
// date (at its midnight) must not be later than now + 7 days.
bool ScheduleDateWithinLimit(std::chrono::year_month_day chosen, std::chrono::local_seconds now);

}  // namespace quillon
