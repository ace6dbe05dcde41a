/*
 * Checks the month calendar's functions against tables of fixed dates. Lunar month lengths are
 * checked against published year entries, and each day cell's festival, term and lunar texts are
 * checked with their colours. It also tests where the engine's term days beat the mean-year
 * formula, the festival list lines, the month grid's offsets and cells, stepping by months or
 * years, and the seven-day scheduling limit. Each test walks a case table and tags a failure with
 * its date through Text.
 */
#include "core/lunar/month_calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quillon {
namespace {

using namespace std::chrono;

// year{y}/m/d gives a year_month_day that chrono does not validate, so a date such as February 30
// is passed through as it is.
year_month_day Day(int y, unsigned m, unsigned d) { return year{y} / m / d; }

std::string Text(year_month_day d) {
  // Sixteen bytes fit any date chrono can hold: even a six-character year like -32767 with
  // three-digit month and day fields needs fifteen bytes with the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                unsigned(d.month()), unsigned(d.day()));
  return text;
}

// The widely published 16-bit year entries of 1900 to 1905: bits 15..4 mark
// the 30-day months 1..12, the low nibble names the leap month, and a low
// nibble of 15 in the next year's entry marks a 30-day leap month.
TEST(MonthCalendarLunarData, PublishedYearEntriesMatchTheEngine) {
  const std::uint16_t entries[] = {0x4BD8, 0x4AE0, 0xA570, 0x54D5, 0xD260, 0xD950};
  // The loop stops one entry short because a leap month's length is read from the next year's
  // entry, so the last entry only serves the year before it.
  for (int k = 0; k + 1 < static_cast<int>(std::size(entries)); ++k) {
    const int year = 1900 + k;
    const int leap = entries[k] & 0x0F;
    // A low nibble of 15 only marks the previous year's leap month as long, so the engine must
    // report no leap month for that year.
    EXPECT_EQ(LunarLeapMonth(year), leap == 15 ? 0 : leap) << year;
    int total = 0;
    for (int month = 1; month <= 12; ++month) {
      // Month 1 reads bit 15 and month 12 reads bit 4, so the low nibble is never taken for a
      // month's length.
      const int days = (entries[k] >> (16 - month)) & 1 ? 30 : 29;
      const int leapDays = leap == month ? ((entries[k + 1] & 0x0F) == 15 ? 30 : 29) : 0;
      const LunarMonthLength engine = LunarMonthDays(year, month);
      EXPECT_EQ(engine.days, days) << year << " month " << month;
      EXPECT_EQ(engine.leapDays, leapDays) << year << " month " << month;
      total += days + leapDays;
    }
    // The year's length must equal its twelve months plus its leap month as the loop summed them.
    EXPECT_EQ(LunarYearDays(year), total) << year;
  }
}

TEST(MonthCalendarFestivals, LastMatchingEntryGivesMarkerAndName) {
  // The last entry matching month and day wins, so 01-01 gives " second", not "*first". The
  // returned text is what follows the four digits, marker character included. "03" matches no
  // date, so 3-3 and 12-1 give "".
  const std::string_view entries[] = {"0101*first", "0202 two", "0101 second", "03"};
  struct Case {
    int month, day;
    std::string_view text;
  } const cases[] = {
      {1, 1, " second"}, {2, 2, " two"}, {3, 3, ""}, {12, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FestivalEntryText(entries, c.month, c.day), c.text) << c.month << "-" << c.day;
  }
  EXPECT_EQ(CalendarSolarFestival(1, 1), "*元旦");
  EXPECT_EQ(CalendarSolarFestival(7, 1), " 建党节 香港回归纪念");
  EXPECT_EQ(CalendarSolarFestival(12, 25), " Christmas Day");
  EXPECT_EQ(CalendarLunarFestival({2009, 5, 5, false}), " 端午节");
  // The fifth day of a leap fifth month gets no lunar festival, though its numbers match 端午节's.
  EXPECT_EQ(CalendarLunarFestival({2009, 5, 5, true}), "");
}

// What a day's cell shows, on the days that decide the colours and texts.
TEST(MonthCalendarCell, TextsAndColoursOfADay) {
  struct Case {
    year_month_day date;
    std::string festival, term, lunar;
    bool firstRed;
  } const cases[] = {
      {Day(2008, 2, 7), "*春节", "", "一月", true},      // lunar new year
      {Day(2008, 2, 8), "", "", "初二", false},
      {Day(2008, 2, 4), "", "立春", "", true},           // a term hides the lunar text
      {Day(2008, 2, 14), " 情人节", "", "初八", true},
      {Day(2001, 10, 1), "*国庆节 中秋节", "", "十五", true},  // both lists on one day
      {Day(2009, 5, 28), " 端午节", "", "初五", true},
      {Day(2009, 6, 23), "", "", "闰五月", false},       // first day of a leap month
      {Day(2009, 6, 27), "", "", "初五", false},         // leap 5/5: no second 端午节
      {Day(2100, 12, 31), "", "", "十二月", false},      // last day with lunar texts
      {Day(2101, 1, 1), "*元旦", "", "", true},
      {Day(1900, 1, 31), "*春节", "", "一月", true},     // first day with lunar texts
      {Day(1900, 1, 25), "", "", "", false},
      {Day(1899, 12, 12), "", "", "", false},
  };
  // In this table the first line is red exactly when a festival or a term is shown. The second
  // line is red exactly when a term is shown, which the check below derives from term instead of
  // storing it per case.
  for (const Case& c : cases) {
    const CalendarDayTexts texts = CalendarDay(c.date);
    EXPECT_EQ(texts.festival, c.festival) << Text(c.date);
    EXPECT_EQ(texts.term, c.term) << Text(c.date);
    EXPECT_EQ(texts.lunar, c.lunar) << Text(c.date);
    EXPECT_EQ(texts.FirstLineRed(), c.firstRed) << Text(c.date);
    EXPECT_EQ(texts.SecondLineRed(), !c.term.empty()) << Text(c.date);
  }
}

// Years in which the mean-year formula names another day than the engine's
// term data: the calendar shows the engine's day, and nothing on the
// formula's.
TEST(MonthCalendarTerms, EngineDayWinsWhereTheFormulaDiffers) {
  struct Case {
    int term;
    year_month_day engine, formula;
  } const cases[] = {
      {3, Day(1910, 2, 5), Day(1910, 2, 4)},       // 立春
      {7, Day(1943, 4, 6), Day(1943, 4, 5)},       // 清明
      {24, Day(1984, 12, 22), Day(1984, 12, 21)},  // 冬至
      {14, Day(2075, 7, 22), Day(2075, 7, 23)},    // 大暑
  };
  // The formula still names its own day, but CalendarSolarTerm and the cell's term text follow
  // only the engine's day. The formula's day shows nothing, so each term appears on one day.
  for (const Case& c : cases) {
    EXPECT_EQ(FormulaSolarTermOfDate(c.formula), c.term) << Text(c.formula);
    EXPECT_EQ(SolarTermOfDate(c.engine), c.term) << Text(c.engine);
    EXPECT_EQ(CalendarSolarTerm(c.engine), c.term) << Text(c.engine);
    EXPECT_EQ(CalendarSolarTerm(c.formula), 0) << Text(c.formula);
    EXPECT_EQ(CalendarDay(c.engine).term, SolarTermShortName(c.term)) << Text(c.engine);
    EXPECT_EQ(CalendarDay(c.formula).term, "") << Text(c.formula);
  }
}

TEST(MonthCalendarTerms, FormulaServesOutsideTheEngineYears) {
  // The formula's base instant is 小寒 of 1900, 1900-01-06 02:05.
  EXPECT_EQ(FormulaSolarTermTime(1900, 1),
            local_days{Day(1900, 1, 6)} + hours{2} + minutes{5});
  struct Case {
    year_month_day date;
    int term;
  } const cases[] = {
      {Day(1899, 1, 5), 1},  {Day(1899, 1, 6), 0},  {Day(1850, 4, 5), 7},
      {Day(2101, 1, 5), 1},  {Day(2101, 4, 5), 7},  {Day(2150, 1, 20), 2},
  };
  // Dates outside the engine's years get their terms from the formula. 1899-01-05 has term 1 and
  // the next day none, and 2101 and 2150 dates still get terms.
  for (const Case& c : cases) {
    EXPECT_EQ(CalendarSolarTerm(c.date), c.term) << Text(c.date);
  }
}

TEST(MonthCalendarFestivalList, LinesForEachSpan) {
  const std::vector<std::string> lines = {
      "2008-02-07   *春节",        "2008-02-14   情人节 ",       "2008-02-21    元宵节",
      "2008-03-08   妇女节 ",      "2008-03-12   植树节 ",       "2008-03-15   消费者权益日 ",
  };
  struct Case {
    int index;
    std::size_t count;
  } const cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 6}, {-1, 1}};
  // From 2008-02-01, each index's span takes in the first `count` lines. Index -1 gives the same
  // one line as index 0.
  for (const Case& c : cases) {
    const auto want = std::vector<std::string>(lines.begin(), lines.begin() + c.count);
    EXPECT_EQ(FestivalLines(Day(2008, 2, 1), FestivalSpanOfIndex(c.index)), want) << c.index;
  }
  // A day with both a solar and a lunar festival gives a single line holding both names.
  EXPECT_EQ(FestivalLines(Day(2001, 9, 30), 2),
            std::vector<std::string>{"2001-10-01  *国庆节  中秋节"});
  // The leap fifth month of 2009 (06-23 to 07-21) repeats 端午节's number
  // but adds no line.
  EXPECT_EQ(FestivalLines(Day(2009, 6, 23), 29),
            std::vector<std::string>{"2009-07-01   建党节 香港回归纪念 "});
}

TEST(MonthCalendarFestivalList, DateOfALine) {
  EXPECT_EQ(FestivalLineDate("2008-02-07   *春节"), std::optional{Day(2008, 2, 7)});
  // The date must be a real one with four-digit year and two-digit month and day joined by '-'. A
  // short day, 02-30, a non-digit or '/' each give no date.
  for (const char* bad : {"", "2008-02-3", "2008-02-30  x", "20x8-02-07", "2008/02/07"}) {
    EXPECT_EQ(FestivalLineDate(bad), std::nullopt) << bad;
  }
}

TEST(MonthCalendarGrid, DaysOfMonthAndLeapYears) {
  struct Case {
    int year, month, days;
  } const cases[] = {
      {2026, 1, 31}, {2026, 4, 30}, {2026, 2, 28}, {2008, 2, 29},
      {1900, 2, 28}, {2000, 2, 29}, {2100, 2, 28}, {2026, 13, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaysOfMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
  }
}

// Every weekday of a month's first day times every first column of the
// week: day 1 sits in the first day row under its own weekday's name, each
// day under its weekday, and cells map back to their days.
TEST(MonthCalendarGrid, OffsetAndCellsForEveryFirstWeekdayAndStartOfWeek) {
  for (int firstWeekday = 0; firstWeekday < 7; ++firstWeekday) {
    year_month ym = 2026y / January;
    // 2026-01 is stepped one month at a time until day 1 falls on the wanted weekday (c_encoding,
    // 0 for Sunday), within seven months at most.
    while (weekday{sys_days{ym / 1}}.c_encoding() != static_cast<unsigned>(firstWeekday)) {
      ym += months{1};
    }
    const int y = static_cast<int>(ym.year());
    const int m = static_cast<int>(unsigned(ym.month()));
    const int length = DaysOfMonth(y, m);
    for (int start = 0; start < 7; ++start) {
      SCOPED_TRACE(std::to_string(y) + "-" + std::to_string(m) + " start " + std::to_string(start));
      const int offset = MonthOffset(y, m, start);
      EXPECT_GE(offset, -5);
      EXPECT_LE(offset, 1);
      // Day 1 always lands in row 1 for every first column.
      EXPECT_EQ(CellOfDay(1, offset).row, 1);
      int shown = 0;
      for (int row = 1; row <= 6; ++row) {
        for (int col = 0; col < 7; ++col) {
          // Rows 1 to 6 of seven columns give 42 cells; the counts below require each day of the
          // month to appear in exactly one, with CellOfDay mapping it back.
          const int day = DayOfCell({col, row}, offset, length);
          if (day == 0) continue;
          ++shown;
          EXPECT_EQ(CellOfDay(day, offset), (GridCell{col, row}));
          const weekday w{sys_days{ym / static_cast<unsigned>(day)}};
          EXPECT_EQ(WeekdayOfColumn(col, start), static_cast<int>(w.c_encoding())) << day;
        }
      }
      EXPECT_EQ(shown, length);
      // Row 0 holds no day.
      EXPECT_EQ(DayOfCell({CellOfDay(1, offset).col, 0}, offset, length), 0);
    }
  }
  EXPECT_EQ(WeekdayShortName(0), "日");
  EXPECT_EQ(WeekdayShortName(6), "六");
}

TEST(MonthCalendarGrid, SteppingByMonthsAndYearsClampsTheDay) {
  struct Case {
    year_month_day from;
    int months, years;
    year_month_day to;
  } const cases[] = {
      {Day(2026, 3, 31), 1, 0, Day(2026, 4, 30)},
      {Day(2026, 3, 31), -1, 0, Day(2026, 2, 28)},
      {Day(2008, 1, 31), 1, 0, Day(2008, 2, 29)},
      {Day(2026, 12, 15), 1, 0, Day(2027, 1, 15)},
      {Day(2026, 1, 15), -1, 0, Day(2025, 12, 15)},
      {Day(2008, 2, 29), 0, 1, Day(2009, 2, 28)},
      {Day(2008, 2, 29), 0, -1, Day(2007, 2, 28)},
      {Day(2008, 2, 29), 0, 4, Day(2012, 2, 28)},
      {Day(2026, 7, 31), 0, 1, Day(2027, 7, 31)},
  };
  for (const Case& c : cases) {
    // A nonzero years count picks StepYears, otherwise StepMonths; no case sets both.
    const year_month_day got = c.years != 0 ? StepYears(c.from, c.years) : StepMonths(c.from, c.months);
    // The day is clamped to the target month. 03-31 plus one month gives 04-30, and 2008-02-29
    // minus one month of a year gives 2007-02-28. The case 2008-02-29 plus four years expects
    // 2012-02-28, not the 29th.
    EXPECT_EQ(Text(got), Text(c.to)) << Text(c.from) << " " << c.months << " " << c.years;
  }
}

TEST(MonthCalendarSchedule, SevenDayLimit) {
  const local_seconds morning = local_days{Day(2026, 12, 14)} + hours{10} + minutes{30};
  const local_seconds midnight = local_days{Day(2026, 12, 14)};
  struct Case {
    local_seconds now;
    year_month_day chosen;
    bool allowed;
  } const cases[] = {
      {morning, Day(2026, 12, 14), true},  {morning, Day(2026, 12, 21), true},
      {morning, Day(2026, 12, 22), false}, {morning, Day(2026, 12, 1), true},
      {midnight, Day(2026, 12, 21), true}, {midnight, Day(2026, 12, 22), false},
      {local_days{Day(2026, 12, 28)} + hours{23}, Day(2027, 1, 4), true},
  };
  for (const Case& c : cases) {
    // From 2026-12-14, the 21st is allowed and the 22nd is not, whether the time is 10:30 or
    // midnight. A past day such as the 1st is allowed. From 12-28 at 23:00 the limit reaches
    // across the year's end to 2027-01-04.
    EXPECT_EQ(ScheduleDateWithinLimit(c.chosen, c.now), c.allowed) << Text(c.chosen);
  }
}

}  // namespace
}  // namespace quillon
