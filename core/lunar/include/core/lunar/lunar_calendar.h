// The Chinese lunar calendar, its 24 solar terms and the festivals of a day.
//
// One engine serves the whole program (the day notice and the schedule
// dialog's month calendar). Its tables hold the standard calendar for the
// lunar years 1900 to 2100 (1900-01-31 to 2101-01-28) and the solar terms
// of the Gregorian years 1900 to 2100; outside them the conversions return
// nothing and the texts are empty.
//
// Dates are civil dates: the caller turns its clock into a local date first.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct LunarDate {
  int year = 0;   // numbered as the Gregorian year in which the lunar year begins
  int month = 0;  // 1..12
  int day = 0;    // 1..30
  bool leap = false;  // a day of the leap month that repeats `month`

  friend bool operator==(const LunarDate&, const LunarDate&) = default;
};

// The first and last Gregorian days that have a lunar date.
std::chrono::year_month_day LunarFirstDay();
std::chrono::year_month_day LunarLastDay();

// The month of `year` that is followed by a leap month; 0 when it has none
// or the year lies outside the tables.
int LunarLeapMonth(int year);

struct LunarMonthLength {
  int days = 0;      // 29 or 30; 0 outside the tables or for a month not in 1..12
  int leapDays = 0;  // days of the leap month that follows, else 0
};
LunarMonthLength LunarMonthDays(int year, int month);

// Days of the lunar year, leap month included; 0 outside the tables.
int LunarYearDays(int year);

// Whole days from a to b, truncated towards zero.
int DaysBetween(std::chrono::local_seconds a, std::chrono::local_seconds b);

std::optional<LunarDate> SolarToLunar(std::chrono::year_month_day date);
std::optional<std::chrono::year_month_day> LunarToSolar(const LunarDate& date);

// The lunar date `offset` days after 1901-01-01 (lunar 1900-11-11).
std::optional<LunarDate> DayOffsetToLunar(int offset);

// Term 1..24 when a solar term falls on the date, else 0. Term 2m-1 is the
// first and term 2m the second term of Gregorian month m (1 = 小寒).
int SolarTermOfDate(int year, int month, int day);
int SolarTermOfDate(std::chrono::year_month_day date);

// The day of term 1..24 in a Gregorian year of the tables.
std::optional<std::chrono::year_month_day> SolarTermDate(int year, int term);

// "小 寒" .. "冬 至": the day-notice texts, a blank between the characters;
// empty for a number outside 1..24.
std::string_view SolarTermName(int term);
// "小寒" .. "冬至", for calendar cells.
std::string_view SolarTermShortName(int term);

// The solar term's text on a term day, else the lunar month and day as
// "m.d" (a leap month shows the number of the month it repeats); empty
// outside the tables.
std::string LunarDayText(std::chrono::year_month_day date);

// "初一" .. "三十"; empty outside 1..30.
std::string LunarDayName(int day);
// "一月" .. "十二月", "闰" before a leap month; empty outside 1..12.
std::string LunarMonthName(int month, bool leap);

// The lunar festival of a lunar date (month 1 day 1 "春节" ...); none in a
// leap month, whose days repeat the numbers of the month before.
std::string_view LunarFestival(const LunarDate& date);
// The Gregorian festival of a month and day ("元旦" on 1 January ...).
std::string_view GregorianFestival(int month, int day);

// The festival of the day: its lunar festival first, else its Gregorian
// festival, else empty. "清明节" falls on the day of the solar term 清明.
std::string FestivalOfToday(std::chrono::year_month_day date);

}  // namespace quillon
