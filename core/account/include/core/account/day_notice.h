// What the main window tells the user once a day: today's festival and the
// customers whose birthday is today, tomorrow or in the coming week.
#pragma once

#include <chrono>
#include <string>

#include "core/db/customer_table.h"
#include "core/db/sqlite.h"

namespace quillon {

struct TNoticeInfo {
  bool HasFestival = false;
  std::string FestivalText;
  // Names and numbers are comma-separated lists, in the same order.
  bool HasBirthdaysToday = false;
  std::string TodayNames;
  std::string TodayNumbers;
  bool HasBirthdaysTomorrow = false;
  std::string TomorrowNames;
  std::string TomorrowNumbers;
  bool HasBirthdaysNextWeek = false;
  std::string NextWeekNames;
  std::string NextWeekNumbers;

  bool Any() const {
    return HasFestival || HasBirthdaysToday || HasBirthdaysTomorrow || HasBirthdaysNextWeek;
  }
};

enum class TBirthdayKind { Today, NextDay, NextWeek };

// Monday and Sunday of the week (Monday to Sunday) that holds the day seven
// days after `today`.
struct TWeek {
  std::chrono::year_month_day Monday, Sunday;
};
TWeek NextWeekOf(std::chrono::year_month_day today);

// "mm.dd", as strftime('%m.%d') writes a stored birthday and the notice
// shows a day.
std::string MonthDay(std::chrono::year_month_day date);

// The customers (t_Phonelist) whose birthday, month and day, falls on the
// day after `today` that `kind` names: today, tomorrow, or any day of the
// Monday-to-Sunday week that holds the date seven days ahead (a week that
// runs into January included). Birthdays stored with the year 1899 are the
// empty date and never match.
TNamesAndNumbers QueryBirthdays(db::Connection& db, TBirthdayKind kind, std::chrono::year_month_day today);

// The festival of `today` and the three birthday lists.
TNoticeInfo CollectDayNotice(db::Connection& db, std::chrono::year_month_day today);

}  // namespace quillon
