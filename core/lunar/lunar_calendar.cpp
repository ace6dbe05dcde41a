/*
 * Converts between Gregorian dates and lunar dates for the years of the compiled lunar tables. It
 * also names solar terms, lunar days and months, and festivals. Packed per-year tables give each
 * month's length, the leap month and the days of the solar terms, and small decoders read them by
 * year offset from kTableFirstYear. NewYears builds the Gregorian day of every lunar new year
 * once, by adding year lengths to the first one. Both conversions then walk month by month from
 * those starts.
 */
#include "core/lunar/lunar_calendar.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace quillon {
namespace {

#include "lunar_tables.inc"

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Years covered, counting both ends; every table is indexed by year minus kTableFirstYear, so the
// asserts tie each table's size to this count.
constexpr int kYearCount = kTableLastYear - kTableFirstYear + 1;
static_assert(sizeof(kMonthLengths) / sizeof(kMonthLengths[0]) == kYearCount);
// Leap months are packed two years per byte, so an odd year count still needs a last, half-used
// byte.
static_assert(sizeof(kLeapMonths) == (kYearCount + 1) / 2);
static_assert(sizeof(kSolarTerms) == 12 * kYearCount);

bool InTables(int year) { return year >= kTableFirstYear && year <= kTableLastYear; }

// Even offsets read the high nibble and odd ones the low nibble: offset 3 reads the low half of
// byte 1. Zero means no leap month; the year must be in the tables.
int LeapMonthOf(int year) {
  const int k = year - kTableFirstYear;
  const unsigned char pair = kLeapMonths[k / 2];
  return k % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

// Months of a lunar year in calendar order: position i has the length bit 15 - i.
int MonthCount(int year) { return LeapMonthOf(year) != 0 ? 13 : 12; }

// Position 0 is bit 15 of the year's word; a set bit gives 30 days, a clear one 29.
int LengthAt(int year, int position) {
  return (kMonthLengths[year - kTableFirstYear] >> (15 - position)) & 1 ? 30 : 29;
}

// The position of (month, leap) in the year's order; the leap month comes
// right after the month it repeats.
int PositionOf(int year, int month, bool leap) {
  const int leapMonth = LeapMonthOf(year);
  // With leap month 2, as in 2023, month 2 is position 1, its leap repeat is position 2, and month
  // 3 moves to position 3.
  return month - 1 + ((leapMonth != 0 && (month > leapMonth || leap)) ? 1 : 0);
}

sys_days FirstNewYear() {
  return sys_days{std::chrono::year{kFirstNewYear[0]} /
                  static_cast<unsigned>(kFirstNewYear[1]) /
                  static_cast<unsigned>(kFirstNewYear[2])};
}

// The day of lunar new year of each year of the tables, and the day after
// the last lunar year.
const std::array<sys_days, kYearCount + 1>& NewYears() {
  // Built on the first call only; entry k + 1 is entry k plus the length of table year k, so the
  // last entry is the exclusive end of the range.
  static const std::array<sys_days, kYearCount + 1> starts = [] {
    std::array<sys_days, kYearCount + 1> result{};
    result[0] = FirstNewYear();
    for (int k = 0; k < kYearCount; ++k) {
      result[k + 1] = result[k] + days{LunarYearDays(kTableFirstYear + k)};
    }
    return result;
  }();
  return starts;
}

// Indexed by term minus one, from the first term of January to the last of December; the short
// names below drop the space.
constexpr std::array<std::string_view, 24> kTermNames = {
    "小 寒", "大 寒", "立 春", "雨 水", "惊 蛰", "春 分", "清 明", "谷 雨",
    "立 夏", "小 满", "芒 种", "夏 至", "小 暑", "大 暑", "立 秋", "处 暑",
    "白 露", "秋 分", "寒 露", "霜 降", "立 冬", "小 雪", "大 雪", "冬 至"};

constexpr std::array<std::string_view, 24> kTermShortNames = {
    "小寒", "大寒", "立春", "雨水", "惊蛰", "春分", "清明", "谷雨",
    "立夏", "小满", "芒种", "夏至", "小暑", "大暑", "立秋", "处暑",
    "白露", "秋分", "寒露", "霜降", "立冬", "小雪", "大雪", "冬至"};

// The first term of April: 2 * 4 - 1 in the numbering of SolarTermOfDate.
constexpr int kQingmingTerm = 7;
constexpr std::string_view kQingmingFestival = "清明节";

struct Festival {
  int month;
  int day;
  std::string_view name;
};

constexpr Festival kLunarFestivals[] = {
    {1, 1, "春节"},           {1, 15, "元宵节"}, {5, 5, "端午节"},
    {7, 7, "乞巧节(七夕)"},   {8, 15, "中秋节"}, {9, 9, "重阳节"},
    {12, 8, "腊八节"},        {12, 24, "小年"},
};

// 清明节 is not a fixed date: it follows the solar term (4 to 6 April).
constexpr Festival kGregorianFestivals[] = {
    {1, 1, "元旦"},
    {2, 14, "情人节"},
    {3, 8, "国际妇女节"},
    {3, 12, "中国植树节"},
    {3, 14, "白色情人节"},
    {3, 15, "世界消费者权益日"},
    {4, 1, "愚人节"},
    {5, 1, "国际劳动节"},
    {5, 4, "中国青年节"},
    {5, 12, "护士国际节"},
    {6, 1, "国际儿童节"},
    {7, 1, "中国共产党诞生日"},
    {8, 1, "建军节"},
    {9, 10, "中国教师节"},
    {10, 1, "国庆节"},
    {10, 31, "万圣节"},
    {11, 8, "记者节"},
    {12, 25, "圣诞节"},
};

// Returns the first entry matching month and day, or an empty view.
template <std::size_t N>
std::string_view FindFestival(const Festival (&list)[N], int month, int day) {
  for (const Festival& f : list) {
    if (f.month == month && f.day == day) return f.name;
  }
  return {};
}

// Index 0 is empty so that a digit's value indexes its character directly.
constexpr std::array<std::string_view, 11> kDigits = {
    "", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};

}  // namespace

year_month_day LunarFirstDay() { return year_month_day{NewYears().front()}; }

// The back entry is the day after the last lunar year, so one day is taken off.
year_month_day LunarLastDay() { return year_month_day{NewYears().back() - days{1}}; }

int LunarLeapMonth(int year) { return InTables(year) ? LeapMonthOf(year) : 0; }

LunarMonthLength LunarMonthDays(int year, int month) {
  if (!InTables(year) || month < 1 || month > 12) return {};
  LunarMonthLength result;
  result.days = LengthAt(year, PositionOf(year, month, false));
  // leapDays is filled only when this year's leap month repeats the asked month.
  if (LeapMonthOf(year) == month) result.leapDays = LengthAt(year, PositionOf(year, month, true));
  return result;
}

int LunarYearDays(int year) {
  if (!InTables(year)) return 0;
  int total = 0;
  for (int i = 0; i < MonthCount(year); ++i) total += LengthAt(year, i);
  return total;
}

int DaysBetween(std::chrono::local_seconds a, std::chrono::local_seconds b) {
  // duration_cast truncates toward zero, so 30 hours give 1 and minus 30 hours give -1.
  return static_cast<int>(std::chrono::duration_cast<days>(b - a).count());
}

std::optional<LunarDate> SolarToLunar(year_month_day date) {
  if (!date.ok()) return std::nullopt;
  const sys_days day{date};
  const auto& starts = NewYears();
  if (day < starts.front() || day >= starts.back()) return std::nullopt;
  // upper_bound finds the first start after day, so a new year's day belongs to its own year: day
  // equal to starts[1] gives next at index 2 and k = 1.
  const auto next = std::upper_bound(starts.begin(), starts.end(), day);
  const int k = static_cast<int>(next - starts.begin()) - 1;
  const int year = kTableFirstYear + k;
  int rest = static_cast<int>((day - starts[k]).count());
  const int leapMonth = LeapMonthOf(year);
  for (int i = 0; i < MonthCount(year); ++i) {
    const int length = LengthAt(year, i);
    if (rest < length) {
      const bool leap = leapMonth != 0 && i == leapMonth;
      // Positions after the leap month are one ahead of their month number: with leap month 2,
      // position 2 is leap month 2 and position 3 is month 3.
      const int month = (leapMonth != 0 && i >= leapMonth) ? i : i + 1;
      return LunarDate{year, month, rest + 1, leap};
    }
    rest -= length;
  }
  return std::nullopt;  // unreachable: the year's months fill it
}

std::optional<year_month_day> LunarToSolar(const LunarDate& date) {
  if (!InTables(date.year) || date.month < 1 || date.month > 12 || date.day < 1) {
    return std::nullopt;
  }
  // A leap date is accepted only when the year's leap month is its month.
  if (date.leap && LeapMonthOf(date.year) != date.month) return std::nullopt;
  const int position = PositionOf(date.year, date.month, date.leap);
  if (date.day > LengthAt(date.year, position)) return std::nullopt;
  sys_days day = NewYears()[date.year - kTableFirstYear];
  // The result is the new year plus the lengths of all earlier positions, plus day - 1.
  for (int i = 0; i < position; ++i) day += days{LengthAt(date.year, i)};
  return year_month_day{day + days{date.day - 1}};
}

std::optional<LunarDate> DayOffsetToLunar(int offset) {
  using namespace std::chrono;
  // Offset 0 is 1901-01-01; negative offsets reach back to the table start, and earlier days give
  // nullopt.
  return SolarToLunar(year_month_day{sys_days{1901y / January / 1} + days{offset}});
}

int SolarTermOfDate(int year, int month, int day) {
  if (!InTables(year) || month < 1 || month > 12) return 0;
  // The high nibble counts days before the 15th for the month's first term, the low nibble days
  // after the 15th for its second: nibbles 9 and 5 give the 6th and the 20th.
  const unsigned char cell = kSolarTerms[(year - kTableFirstYear) * 12 + month - 1];
  // Month m carries terms 2m - 1 and 2m, so April gives 7 and 8.
  if (day == 15 - (cell >> 4)) return 2 * month - 1;
  if (day == 15 + (cell & 0x0F)) return 2 * month;
  return 0;
}

int SolarTermOfDate(year_month_day date) {
  if (!date.ok()) return 0;
  return SolarTermOfDate(static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                         static_cast<int>(unsigned(date.day())));
}

std::optional<year_month_day> SolarTermDate(int year, int term) {
  if (!InTables(year) || term < 1 || term > 24) return std::nullopt;
  const int month = (term + 1) / 2;
  const unsigned char cell = kSolarTerms[(year - kTableFirstYear) * 12 + month - 1];
  const int day = term % 2 == 1 ? 15 - (cell >> 4) : 15 + (cell & 0x0F);
  return std::chrono::year{year} / static_cast<unsigned>(month) / static_cast<unsigned>(day);
}

std::string_view SolarTermName(int term) {
  return term >= 1 && term <= 24 ? kTermNames[term - 1] : std::string_view{};
}

std::string_view SolarTermShortName(int term) {
  return term >= 1 && term <= 24 ? kTermShortNames[term - 1] : std::string_view{};
}

std::string LunarDayText(year_month_day date) {
  if (const int term = SolarTermOfDate(date); term != 0) return std::string(SolarTermName(term));
  const auto lunar = SolarToLunar(date);
  if (!lunar) return {};
  // No leap marker, so a day of a leap month reads like the same day of the month it repeats.
  return std::to_string(lunar->month) + "." + std::to_string(lunar->day);
}

std::string LunarDayName(int day) {
  if (day < 1 || day > 30) return {};
  // Days 1 to 10 take the 初 prefix, so 10 gives 初十; 11 to 19 take 十 plus the units digit.
  if (day <= 10) return std::string("初") + std::string(kDigits[day]);
  if (day < 20) return std::string("十") + std::string(kDigits[day - 10]);
  if (day == 20) return "二十";
  if (day < 30) return std::string("廿") + std::string(kDigits[day - 20]);
  return "三十";
}

std::string LunarMonthName(int month, bool leap) {
  if (month < 1 || month > 12) return {};
  std::string name = leap ? "闰" : "";
  if (month <= 10) {
    name += kDigits[month];
  } else {
    name += kDigits[10];
    name += kDigits[month - 10];
  }
  return name + "月";
}

std::string_view LunarFestival(const LunarDate& date) {
  if (date.leap) return {};
  return FindFestival(kLunarFestivals, date.month, date.day);
}

std::string_view GregorianFestival(int month, int day) {
  return FindFestival(kGregorianFestivals, month, day);
}

std::string FestivalOfToday(year_month_day date) {
  if (!date.ok()) return {};
  // Lunar festivals come first, then 清明节, then the Gregorian list; outside the tables both earlier
  // checks find nothing and only the Gregorian lookup applies.
  if (const auto lunar = SolarToLunar(date)) {
    if (const auto name = LunarFestival(*lunar); !name.empty()) return std::string(name);
  }
  if (SolarTermOfDate(date) == kQingmingTerm) return std::string(kQingmingFestival);
  return std::string(GregorianFestival(static_cast<int>(unsigned(date.month())),
                                       static_cast<int>(unsigned(date.day()))));
}

}  // namespace quillon
