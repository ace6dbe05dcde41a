/*
 * Produces the texts and grid layout for a month-view calendar. Festival tables key each entry by
 * an MMDD prefix, followed by a marker character and the name. Solar terms come from the lunar
 * tables for 1900 to 2100 and from a minute-offset formula in other years, and lunar labels come
 * from SolarToLunar within a fixed span. MonthOffset turns a month's first weekday into an offset,
 * which CellOfDay and DayOfCell use to map days to cells of a six-by-seven grid and back. Further
 * helpers list festival lines, parse their dates and step dates by months or years.
 */
#include "core/lunar/month_calendar.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace quillon {
namespace {

using namespace std::chrono;

// The month calendar's own texts: shorter than the day notice's, with the
// day-off marker in front of the name.
constexpr std::string_view kSolarFestivals[] = {
    "0101*元旦",         "0214 情人节",       "0308 妇女节",       "0312 植树节",
    "0315 消费者权益日", "0401 愚人节",       "0501 劳动节",       "0504 青年节",
    "0512 护士节",       "0601 儿童节",       "0701 建党节 香港回归纪念",
    "0801 建军节",       "0808 父亲节",       "0909 毛泽东逝世纪念",
    "0910 教师节",       "0928 孔子诞辰",     "1001*国庆节",       "1006 老人节",
    "1024 联合国日",     "1112 孙中山诞辰纪念", "1220 澳门回归纪念", "1225 Christmas Day",
    "1226 毛泽东诞辰纪念",
};

// Keys are lunar month and day; CalendarLunarFestival skips leap months.
constexpr std::string_view kLunarFestivals[] = {
    "0101*春节",   "0115 元宵节", "0505 端午节", "0707 七夕情人节", "0715 中元节",
    "0815 中秋节", "0909 重阳节", "1208 腊八节", "1224 小年",
};

// Minutes from the year's first term (小寒) to each term.
constexpr std::array<int, 24> kTermMinutes = {
    0,      21208,  42467,  63836,  85337,  107014, 128867, 150921,
    173149, 195551, 218072, 240693, 263343, 285989, 308563, 331033,
    353350, 375494, 397447, 419210, 440795, 462224, 483532, 504758};

// Added once per year since 1900 in FormulaSolarTermTime, in milliseconds.
constexpr double kMeanYearMs = 31556925974.7;

constexpr int kEngineTermFirstYear = 1900;
constexpr int kEngineTermLastYear = 2100;

// Dates outside this span get no lunar date and so no lunar label or lunar festival.
constexpr year_month_day kCalendarLunarFirst = 1900y / January / 31;
constexpr year_month_day kCalendarLunarLast = 2100y / December / 31;

constexpr std::array<std::string_view, 7> kWeekdayNames = {"日", "一", "二", "三",
                                                           "四", "五", "六"};

int Year(year_month_day d) { return static_cast<int>(d.year()); }
int Month(year_month_day d) { return static_cast<int>(unsigned(d.month())); }
int Day(year_month_day d) { return static_cast<int>(unsigned(d.day())); }

int FloorMod(int a, int b) { return ((a % b) + b) % b; }

std::string DateText(year_month_day d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", Year(d), Month(d), Day(d));
  return text;
}

}  // namespace

// Scans the whole list and keeps the last match, so a later entry with the same key wins. The
// result keeps its marker character: month 10, day 1 builds key "1001" and returns "*国庆节". Entries
// shorter than four characters are skipped, and no match gives an empty view.
std::string_view FestivalEntryText(std::span<const std::string_view> entries, int month,
                                   int day) {
  char key[8];
  std::snprintf(key, sizeof key, "%02d%02d", month, day);
  std::string_view found;
  for (std::string_view entry : entries) {
    if (entry.size() >= 4 && entry.substr(0, 4) == key) found = entry.substr(4);
  }
  return found;
}

std::string_view CalendarSolarFestival(int month, int day) {
  return FestivalEntryText(kSolarFestivals, month, day);
}

std::string_view CalendarLunarFestival(const LunarDate& date) {
  if (date.leap) return {};
  return FestivalEntryText(kLunarFestivals, date.month, date.day);
}

std::optional<LunarDate> CalendarLunarDate(year_month_day date) {
  if (!date.ok() || date < kCalendarLunarFirst || date > kCalendarLunarLast) return std::nullopt;
  return SolarToLunar(date);
}

local_time<milliseconds> FormulaSolarTermTime(int year, int term) {
  const local_time<milliseconds> base = local_days{1900y / January / 6} + hours{2} + minutes{5};
  // FloorMod wraps the term index, so term 25 reads the first entry and term 0 the last; term 3 of
  // 1901 is the base plus kMeanYearMs plus 42467 minutes, floored to whole milliseconds.
  const double offset = kMeanYearMs * (year - 1900) + kTermMinutes[FloorMod(term - 1, 24)] * 60000.0;
  return base + milliseconds{static_cast<long long>(std::floor(offset))};
}

int FormulaSolarTermOfDate(year_month_day date) {
  if (!date.ok()) return 0;
  const local_days day{date};
  for (const int term : {2 * Month(date) - 1, 2 * Month(date)}) {
    // Only the two terms of the date's own month are tried, comparing the local calendar day of
    // each term's instant.
    if (floor<days>(FormulaSolarTermTime(Year(date), term)) == day) return term;
  }
  return 0;
}

int CalendarSolarTerm(year_month_day date) {
  if (!date.ok()) return 0;
  // Within 1900 to 2100 the tables decide; other years fall back to the formula.
  if (Year(date) >= kEngineTermFirstYear && Year(date) <= kEngineTermLastYear) {
    return SolarTermOfDate(date);
  }
  return FormulaSolarTermOfDate(date);
}

CalendarDayTexts CalendarDay(year_month_day date) {
  CalendarDayTexts texts;
  if (!date.ok()) return texts;
  texts.festival = CalendarSolarFestival(Month(date), Day(date));
  texts.term = SolarTermShortName(CalendarSolarTerm(date));
  if (const auto lunar = CalendarLunarDate(date)) {
    // Solar text first, lunar text appended, each with its marker: on a day with both, the result
    // reads "*国庆节 中秋节".
    texts.festival += CalendarLunarFestival(*lunar);
    // A term takes the place of the lunar label; otherwise the first day of a month shows the
    // month's name, such as 闰十一月, and other days show the day name.
    if (texts.term.empty()) {
      texts.lunar = lunar->day == 1 ? LunarMonthName(lunar->month, lunar->leap)
                                    : LunarDayName(lunar->day);
    }
  }
  return texts;
}

int FestivalSpanOfIndex(int index) {
  switch (index) {
    case 1: return 15;
    case 2: return 30;
    case 3: return 60;
    // Index 0 and any unknown index give one week.
    default: return 7;
  }
}

std::vector<std::string> FestivalLines(year_month_day first, int span) {
  std::vector<std::string> lines;
  if (!first.ok()) return lines;
  for (int i = 0; i < span; ++i) {
    const year_month_day d{sys_days{first} + days{i}};
    const std::string_view solar = CalendarSolarFestival(Month(d), Day(d));
    std::string_view lunar;
    if (const auto l = CalendarLunarDate(d)) lunar = CalendarLunarFestival(*l);
    if (solar.empty() && lunar.empty()) continue;
    // Each line starts with the ten-character date that FestivalLineDate reads back, then two
    // spaces and both texts.
    lines.push_back(DateText(d) + "  " + std::string(solar) + " " + std::string(lunar));
  }
  return lines;
}

std::optional<year_month_day> FestivalLineDate(std::string_view line) {
  // Needs yyyy-mm-dd at the start, with dashes at positions 4 and 7; anything after the tenth
  // character is ignored.
  if (line.size() < 10 || line[4] != '-' || line[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::pair<int, int> fields[3] = {{0, 4}, {5, 2}, {8, 2}};
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < fields[f].second; ++i) {
      const char c = line[fields[f].first + i];
      if (c < '0' || c > '9') return std::nullopt;
      parts[f] = parts[f] * 10 + (c - '0');
    }
  }
  const year_month_day d = year{parts[0]} / static_cast<unsigned>(parts[1]) /
                           static_cast<unsigned>(parts[2]);
  if (!d.ok()) return std::nullopt;
  return d;
}

bool IsGregorianLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysOfMonth(int year, int month) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsGregorianLeapYear(year) ? 29 : kLengths[month - 1];
}

int MonthOffset(int year, int month, int startOfWeek) {
  // Weekday of the 1st with Sunday = 1.
  const weekday first{sys_days{std::chrono::year{year} / static_cast<unsigned>(month) / 1}};
  // c_encoding counts Sunday as 0, so dayOfWeek runs from 1 for Sunday to 7 for Saturday;
  // startOfWeek is the 0-based weekday of column 0, as in WeekdayOfColumn.
  const int dayOfWeek = static_cast<int>(first.c_encoding()) + 1;
  // shift is one more than day 1's column: with Monday first (1) and a Wednesday 1st (4), shift 3
  // gives offset -1 and column 2, while a Sunday 1st gives shift 0, offset -5 and column 6.
  const int shift = FloorMod(dayOfWeek - startOfWeek + 7, 7);
  // A first day in the last column of the week would need column -1 of the
  // first row: it goes to the last column instead.
  return shift == 0 ? -5 : 2 - shift;
}

GridCell CellOfDay(int day, int offset) {
  // offset is at most 1, so day - offset is never negative and rows start at 1.
  return {FloorMod(day - offset, 7), (day - offset) / 7 + 1};
}

int DayOfCell(GridCell cell, int offset, int daysOfMonth) {
  if (cell.row < 1 || cell.row > 6 || cell.col < 0 || cell.col > 6) return 0;
  // Inverts CellOfDay; grid cells before day 1 or after the month's last day give 0.
  const int day = cell.col + offset + 7 * cell.row - 7;
  return day >= 1 && day <= daysOfMonth ? day : 0;
}

int WeekdayOfColumn(int col, int startOfWeek) { return FloorMod(col + startOfWeek, 7); }

std::string_view WeekdayShortName(int weekday) {
  return weekday >= 0 && weekday < 7 ? kWeekdayNames[weekday] : std::string_view{};
}

year_month_day StepMonths(year_month_day date, int delta) {
  const year_month target = year_month{date.year(), date.month()} + months{delta};
  const int last = DaysOfMonth(static_cast<int>(target.year()), static_cast<int>(unsigned(target.month())));
  // Clamps to the target month's length: 31 January plus one month gives 28 or 29 February.
  const int day = Day(date) < last ? Day(date) : last;
  return target / static_cast<unsigned>(day);
}

year_month_day StepYears(year_month_day date, int delta) {
  // 29 February becomes 28 February first, so 2024-02-29 plus one year gives 2025-02-28, and plus
  // four years gives 2028-02-28.
  if (date.month() == February && date.day() == 29d) date = date.year() / February / 28;
  return (date.year() + years{delta}) / date.month() / date.day();
}

bool ScheduleDateWithinLimit(year_month_day chosen, local_seconds now) {
  // Compares the chosen day's midnight with now plus seven days: at 10:00 on 1 March, 8 March
  // passes and 9 March does not.
  return local_seconds{local_days{chosen}} <= now + days{7};
}

}  // namespace quillon
