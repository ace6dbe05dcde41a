/*
 * Collects the day's notice: today's festival text, plus the names and numbers of contacts whose
 * birthday falls today, tomorrow, or in next week. Contacts come from t_Phonelist. Dates are
 * matched by their "mm.dd" text, so the birth year is ignored, except that rows whose birth year
 * equals kEmptyYear are skipped.
 */
#include "core/account/day_notice.h"

#include <cstdio>

#include "core/lunar/lunar_calendar.h"

namespace quillon {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// The query ends in "and " so that each caller appends its own date condition. The first bound
// value is the year to skip.
constexpr const char* kSelect =
    "select Cust_Name, phonenum, strftime('%m.%d', Cust_Birth) as Birth from t_Phonelist "
    "where strftime('%Y', Cust_Birth) <> ? and ";
constexpr const char* kEmptyYear = "1899";

}  // namespace

// Pads to "mm.dd", the same form as strftime('%m.%d'), so string comparison follows calendar order
// within a year; for example, 1 March gives "03.01".
std::string MonthDay(year_month_day date) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u.%02u", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return buf;
}

TWeek NextWeekOf(year_month_day today) {
  const sys_days ahead = sys_days{today} + days(7);
  // Weekday subtraction wraps modulo 7, so this steps back to the Monday of the week seven days
  // ahead. From a Wednesday that Monday is five days later; from a Sunday it is tomorrow.
  const sys_days monday = ahead - (std::chrono::weekday(ahead) - std::chrono::Monday);
  return {year_month_day{monday}, year_month_day{monday + days(6)}};
}

TNamesAndNumbers QueryBirthdays(db::Connection& db, TBirthdayKind kind, year_month_day today) {
  const sys_days day{today};
  if (kind != TBirthdayKind::NextWeek) {
    // Adding a day through sys_days rolls over month and year ends.
    year_month_day date{kind == TBirthdayKind::Today ? day : day + days(1)};
    return ListNamesAndNumbers(db, std::string(kSelect) + "strftime('%m.%d', Cust_Birth) = ?",
                               {kEmptyYear, MonthDay(date)});
  }
  const TWeek week = NextWeekOf(today);
  const std::string first = MonthDay(week.Monday);
  const std::string last = MonthDay(week.Sunday);
  // A week from December into January wraps round the year's end.
  const char* range = first <= last ? "strftime('%m.%d', Cust_Birth) >= ? and strftime('%m.%d', Cust_Birth) <= ?"
                                    : "(strftime('%m.%d', Cust_Birth) >= ? or strftime('%m.%d', Cust_Birth) <= ?)";
  return ListNamesAndNumbers(db, std::string(kSelect) + range, {kEmptyYear, first, last});
}

TNoticeInfo CollectDayNotice(db::Connection& db, year_month_day today) {
  TNoticeInfo notice;
  notice.FestivalText = FestivalOfToday(today);
  notice.HasFestival = !notice.FestivalText.empty();
  struct Slot {
    TBirthdayKind kind;
    bool& flag;
    std::string& names;
    std::string& numbers;
  } slots[] = {
      {TBirthdayKind::Today, notice.HasBirthdaysToday, notice.TodayNames, notice.TodayNumbers},
      {TBirthdayKind::NextDay, notice.HasBirthdaysTomorrow, notice.TomorrowNames, notice.TomorrowNumbers},
      {TBirthdayKind::NextWeek, notice.HasBirthdaysNextWeek, notice.NextWeekNames, notice.NextWeekNumbers},
  };
  for (Slot& slot : slots) {
    TNamesAndNumbers found = QueryBirthdays(db, slot.kind, today);
    slot.names = std::move(found.Names);
    slot.numbers = std::move(found.Numbers);
    slot.flag = !slot.names.empty();
  }
  return notice;
}

}  // namespace quillon
