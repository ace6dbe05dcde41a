/*
 * Checks the lunar calendar with GoogleTest: known conversions in both directions, a round trip of
 * every day in the tables, range ends and rejected input, and month and year lengths. It also
 * checks solar terms against published dates and their spacing, day and month names, and festival
 * lookups with their priority. Day, Text and Show build dates and printable forms so that failures
 * name the date involved.
 */
#include "core/lunar/lunar_calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace quillon {
namespace {

using namespace std::chrono;

// Builds a date without checking it, so that nonexistent days such as 2023-02-29 can be passed to
// the rejection tests.
year_month_day Day(int y, unsigned m, unsigned d) { return year{y} / m / d; }

// Ten characters plus the terminator fit in 16 bytes.
std::string Text(year_month_day d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                unsigned(d.month()), unsigned(d.day()));
  return text;
}

// Gives "none" for no date, else year-month-day with "leap " before a leap month, e.g. "2009-leap
// 5-5", so EXPECT_EQ compares readable strings.
std::string Show(const std::optional<LunarDate>& date) {
  if (!date) return "none";
  return std::to_string(date->year) + "-" + (date->leap ? "leap " : "") +
         std::to_string(date->month) + "-" + std::to_string(date->day);
}

// Dates as published by the almanacs: new years, leap months (including the
// rare leap month 11 of 2033), festivals on well-known days.
TEST(LunarConversion, KnownDates) {
  struct Case {
    year_month_day solar;
    LunarDate lunar;
  } const cases[] = {
      {Day(1900, 1, 31), {1900, 1, 1, false}},
      {Day(1901, 1, 1), {1900, 11, 11, false}},
      {Day(1901, 2, 19), {1901, 1, 1, false}},
      {Day(2008, 2, 7), {2008, 1, 1, false}},
      {Day(2009, 5, 28), {2009, 5, 5, false}},
      {Day(2009, 6, 27), {2009, 5, 5, true}},
      {Day(2020, 5, 22), {2020, 4, 30, false}},
      {Day(2020, 5, 23), {2020, 4, 1, true}},
      {Day(2020, 10, 1), {2020, 8, 15, false}},
      {Day(2023, 3, 22), {2023, 2, 1, true}},
      {Day(2024, 2, 9), {2023, 12, 30, false}},
      {Day(2024, 2, 10), {2024, 1, 1, false}},
      {Day(2033, 12, 21), {2033, 11, 30, false}},
      {Day(2033, 12, 22), {2033, 11, 1, true}},
      {Day(2050, 12, 31), {2050, 11, 18, false}},
  };
  // Each case must hold both ways: solar to lunar, and the lunar date back to the same solar day.
  for (const Case& c : cases) {
    const auto lunar = SolarToLunar(c.solar);
    EXPECT_EQ(Show(lunar), Show(c.lunar)) << Text(c.solar);
    EXPECT_EQ(LunarToSolar(c.lunar), std::optional{c.solar}) << Show(c.lunar);
  }
}

TEST(LunarConversion, RoundTripsEveryDayOfTheTables) {
  int checked = 0;
  // Walks every covered day, both ends included; ASSERT stops at the first failure instead of
  // reporting thousands.
  for (sys_days d = LunarFirstDay(); d <= sys_days{LunarLastDay()}; d += days{1}) {
    const auto lunar = SolarToLunar(year_month_day{d});
    ASSERT_TRUE(lunar) << Text(year_month_day{d});
    ASSERT_EQ(LunarToSolar(*lunar), std::optional{year_month_day{d}}) << Show(lunar);
    ++checked;
  }
  // Roughly 201 years of about 365 days each, so this shows the loop really walked the whole
  // range.
  EXPECT_GT(checked, 73000);
}

TEST(LunarConversion, RangeEndsAndInvalidInput) {
  EXPECT_EQ(LunarFirstDay(), Day(1900, 1, 31));
  EXPECT_EQ(LunarLastDay(), Day(2101, 1, 28));
  // The day before the first new year and the day after the last covered day must both be
  // rejected, as must a date that does not exist.
  EXPECT_FALSE(SolarToLunar(Day(1900, 1, 30)));
  EXPECT_FALSE(SolarToLunar(Day(2101, 1, 29)));
  EXPECT_FALSE(SolarToLunar(Day(2023, 2, 29)));

  EXPECT_FALSE(LunarToSolar({2023, 3, 1, true})) << "2023 repeats month 2, not 3";
  EXPECT_FALSE(LunarToSolar({2024, 1, 31, false}));
  EXPECT_FALSE(LunarToSolar({2024, 13, 1, false}));
  EXPECT_FALSE(LunarToSolar({2024, 0, 1, false}));
  EXPECT_FALSE(LunarToSolar({1899, 12, 1, false}));
  EXPECT_FALSE(LunarToSolar({2101, 1, 1, false}));
}

TEST(LunarConversion, DayOffsetCountsFrom1901) {
  // Offset 0 is 1901-01-01, the 11th of month 11 of lunar 1900; 48 days on is the 30th of month
  // 12, 49 is new year 1901, and -400 falls in 1899, before the tables.
  EXPECT_EQ(Show(DayOffsetToLunar(0)), "1900-11-11");
  EXPECT_EQ(Show(DayOffsetToLunar(48)), "1900-12-30");
  EXPECT_EQ(Show(DayOffsetToLunar(49)), "1901-1-1");
  EXPECT_EQ(Show(DayOffsetToLunar(-1)), "1900-11-10");
  EXPECT_EQ(DayOffsetToLunar(-400), std::nullopt);
}

TEST(LunarYear, MonthLengthsAndLeapMonths) {
  EXPECT_EQ(LunarLeapMonth(2023), 2);
  EXPECT_EQ(LunarLeapMonth(2024), 0);
  EXPECT_EQ(LunarLeapMonth(2033), 11);
  EXPECT_EQ(LunarLeapMonth(1899), 0);

  // 2023: month 2 has 30 days, its leap month 29 (2023-03-22 to 2023-04-19).
  EXPECT_EQ(LunarMonthDays(2023, 2).days, 30);
  EXPECT_EQ(LunarMonthDays(2023, 2).leapDays, 29);
  EXPECT_EQ(LunarMonthDays(2023, 3).leapDays, 0);
  // Month 13 and year 2101 lie outside the tables and give zero lengths.
  EXPECT_EQ(LunarMonthDays(2023, 13).days, 0);
  EXPECT_EQ(LunarMonthDays(2101, 1).days, 0);

  // A lunar year spans from one new year to the next.
  for (int y = 1900; y < 2100; ++y) {
    // Each year's length must equal the gap between consecutive new years, tying LunarYearDays to
    // the solar dates LunarToSolar returns.
    const auto start = LunarToSolar({y, 1, 1, false});
    const auto next = LunarToSolar({y + 1, 1, 1, false});
    ASSERT_TRUE(start && next) << y;
    EXPECT_EQ(LunarYearDays(y), (sys_days{*next} - sys_days{*start}).count()) << y;
    // Twelve months of 29 or 30 days give 353 to 355 in practice; a leap month adds one more,
    // giving 383 or more.
    EXPECT_TRUE(LunarYearDays(y) == 353 || LunarYearDays(y) == 354 ||
                LunarYearDays(y) == 355 || LunarYearDays(y) >= 383)
        << y << ": " << LunarYearDays(y);
  }
  // 2023 has leap month 2, so its 13 months total 384 days.
  EXPECT_EQ(LunarYearDays(2023), 384);
  EXPECT_EQ(LunarYearDays(2101), 0);
}

TEST(LunarYear, DaysBetweenTruncates) {
  // a is 18:00 on 1 March: midnight on 3 March is 30 hours later and truncates to 1, 48 hours give
  // 2, and minus 30 hours gives -1.
  const local_seconds a = local_days{Day(2024, 3, 1)} + hours{18};
  EXPECT_EQ(DaysBetween(a, local_days{Day(2024, 3, 3)}), 1);
  EXPECT_EQ(DaysBetween(a, local_days{Day(2024, 3, 3)} + hours{18}), 2);
  EXPECT_EQ(DaysBetween(local_days{Day(2024, 3, 3)}, a), -1);
}

// The almanac's terms of 2024, and terms that fall within minutes of
// midnight (Beijing time), where a coarse computation picks the wrong day.
TEST(SolarTerms, KnownDates) {
  // Day of month of each 2024 term in term order; term t lies in month (t + 1) / 2.
  const unsigned days2024[24] = {6, 20, 4, 19, 5, 20, 4, 19, 5, 20, 5, 21,
                                 6, 22, 7, 22, 7, 22, 8, 23, 7, 22, 6, 21};
  for (int term = 1; term <= 24; ++term) {
    const unsigned month = static_cast<unsigned>((term + 1) / 2);
    const auto date = Day(2024, month, days2024[term - 1]);
    EXPECT_EQ(SolarTermDate(2024, term), std::optional{date}) << term;
    // Checks both the date of each term and the term of each date.
    EXPECT_EQ(SolarTermOfDate(date), term) << Text(date);
  }
  struct Case {
    year_month_day date;
    int term;
  } const close[] = {
      {Day(2008, 5, 21), 10},   // 小满 at 00:00:52
      {Day(2014, 3, 6), 5},     // 惊蛰 at 00:02
      {Day(2021, 12, 21), 24},  // 冬至 at 23:59
      {Day(1982, 1, 6), 1},     // 小寒 at 00:02
  };
  // A close term must land on its listed day only, so the days either side must show no term.
  for (const Case& c : close) {
    EXPECT_EQ(SolarTermOfDate(c.date), c.term) << Text(c.date);
    const auto before = year_month_day{sys_days{c.date} - days{1}};
    const auto after = year_month_day{sys_days{c.date} + days{1}};
    EXPECT_EQ(SolarTermOfDate(before), 0) << Text(before);
    EXPECT_EQ(SolarTermOfDate(after), 0) << Text(after);
  }
  // 5 January 2024 is the day before the first term; year 2101 and month 13 are outside the
  // tables.
  EXPECT_EQ(SolarTermOfDate(2024, 1, 5), 0);
  EXPECT_EQ(SolarTermOfDate(2101, 1, 5), 0);
  EXPECT_EQ(SolarTermOfDate(2024, 13, 5), 0);
  EXPECT_EQ(SolarTermDate(2024, 25), std::nullopt);
}

TEST(SolarTerms, EveryYearHasItsTermsInOrder) {
  for (int y = 1900; y <= 2100; ++y) {
    // previous starts at the epoch but is read only from term 2 on.
    sys_days previous{};
    for (int term = 1; term <= 24; ++term) {
      const auto date = SolarTermDate(y, term);
      ASSERT_TRUE(date && date->ok()) << y << " " << term;
      EXPECT_EQ(unsigned(date->month()), static_cast<unsigned>((term + 1) / 2));
      if (term > 1) {
        const auto gap = (sys_days{*date} - previous).count();
        // Consecutive terms must lie 14 to 16 days apart, also across month boundaries.
        EXPECT_TRUE(gap >= 14 && gap <= 16) << y << " term " << term << " gap " << gap;
      }
      previous = sys_days{*date};
    }
  }
}

TEST(SolarTerms, Names) {
  EXPECT_EQ(SolarTermName(1), "小 寒");
  EXPECT_EQ(SolarTermName(7), "清 明");
  EXPECT_EQ(SolarTermName(24), "冬 至");
  EXPECT_EQ(SolarTermShortName(24), "冬至");
  EXPECT_EQ(SolarTermName(0), "");
  EXPECT_EQ(SolarTermShortName(25), "");
}

TEST(LunarDayText, TermNameOrMonthDotDay) {
  // Term days show the spaced term name; other days show month.day.
  EXPECT_EQ(LunarDayText(Day(2024, 1, 6)), "小 寒");
  EXPECT_EQ(LunarDayText(Day(2024, 1, 7)), "11.26");
  EXPECT_EQ(LunarDayText(Day(2024, 2, 10)), "1.1");
  EXPECT_EQ(LunarDayText(Day(2009, 6, 27)), "5.5") << "a leap month shows its month's number";
  EXPECT_EQ(LunarDayText(Day(1900, 1, 30)), "");
  // A day before the tables and a nonexistent day both give an empty text.
  EXPECT_EQ(LunarDayText(Day(2024, 2, 30)), "");
}

TEST(LunarNames, DayAndMonthNames) {
  // Entries 0 and 31 are out of range and expect an empty name, so the loop can test every index
  // from 0 to 31.
  const char* const dayNames[32] = {
      "",     "初一", "初二", "初三", "初四", "初五", "初六", "初七", "初八", "初九", "初十",
      "十一", "十二", "十三", "十四", "十五", "十六", "十七", "十八", "十九", "二十",
      "廿一", "廿二", "廿三", "廿四", "廿五", "廿六", "廿七", "廿八", "廿九", "三十", ""};
  for (int day = 0; day <= 31; ++day) EXPECT_EQ(LunarDayName(day), dayNames[day]) << day;
  EXPECT_EQ(LunarMonthName(1, false), "一月");
  EXPECT_EQ(LunarMonthName(10, false), "十月");
  EXPECT_EQ(LunarMonthName(11, true), "闰十一月");
  EXPECT_EQ(LunarMonthName(12, false), "十二月");
  EXPECT_EQ(LunarMonthName(13, false), "");
}

TEST(Festivals, OfToday) {
  struct Case {
    year_month_day date;
    const char* festival;
  } const cases[] = {
      {Day(1901, 2, 19), "春节"},
      {Day(2008, 2, 7), "春节"},
      {Day(2024, 2, 24), "元宵节"},
      {Day(2024, 6, 10), "端午节"},
      {Day(2024, 8, 10), "乞巧节(七夕)"},
      {Day(2024, 9, 17), "中秋节"},
      {Day(2024, 10, 11), "重阳节"},
      {Day(2025, 1, 7), "腊八节"},
      {Day(2025, 1, 23), "小年"},
      {Day(2024, 1, 1), "元旦"},
      {Day(2024, 2, 14), "情人节"},
      {Day(2024, 12, 25), "圣诞节"},
      {Day(2024, 3, 9), ""},
      // Lunar festivals first where both calendars have one.
      {Day(2001, 10, 1), "中秋节"},
      {Day(2020, 10, 1), "中秋节"},
      // Lunar festivals on a solar-term day: 雨水, 立秋, 白露.
      {Day(2015, 2, 19), "春节"},
      {Day(2008, 8, 7), "乞巧节(七夕)"},
      {Day(2014, 9, 8), "中秋节"},
      // A leap month repeats no festival: 2009-06-27 is the 5th of leap month 5.
      {Day(2009, 5, 28), "端午节"},
      {Day(2009, 6, 27), ""},
      // 清明节 follows the solar term, on 4 April in 2024 and 5 April in 2023.
      {Day(2024, 4, 4), "清明节"},
      {Day(2024, 4, 5), ""},
      {Day(2023, 4, 5), "清明节"},
      // Gregorian festivals need no tables.
      {Day(2150, 10, 1), "国庆节"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FestivalOfToday(c.date), c.festival) << Text(c.date);
  }
}

TEST(Festivals, Lookups) {
  // The leap copy of a festival date yields nothing, while the plain date does.
  EXPECT_EQ(LunarFestival({2024, 8, 15, false}), "中秋节");
  EXPECT_EQ(LunarFestival({2024, 8, 15, true}), "");
  EXPECT_EQ(LunarFestival({2024, 8, 16, false}), "");
  EXPECT_EQ(GregorianFestival(10, 1), "国庆节");
  EXPECT_EQ(GregorianFestival(10, 2), "");
}

}  // namespace
}  // namespace quillon
