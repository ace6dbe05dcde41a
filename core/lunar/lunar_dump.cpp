// Prints the calendar of every day in a range, one line a day, for the
// comparison with other calendars (resources/lunar/compare_reference.py):
//   yyyy-mm-dd <lunar year> <lunar month> <lunar day> <1 when leap, else 0> <term or 0>
// A day without a lunar date prints zeros.
//
// Usage: lunar_dump [first-day last-day]   (days as yyyy-mm-dd; default: all)
#include <chrono>
#include <cstdio>

#include "core/lunar/lunar_calendar.h"

namespace {

bool ParseDay(const char* text, std::chrono::year_month_day& out) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  char tail = 0;
  if (std::sscanf(text, "%d-%u-%u%c", &y, &m, &d, &tail) != 3) return false;
  out = std::chrono::year{y} / m / d;
  return out.ok();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono;
  year_month_day first = quillon::LunarFirstDay();
  year_month_day last = quillon::LunarLastDay();
  if (argc == 3) {
    if (!ParseDay(argv[1], first) || !ParseDay(argv[2], last)) {
      std::fprintf(stderr, "lunar_dump: days must be yyyy-mm-dd\n");
      return 2;
    }
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: lunar_dump [first-day last-day]\n");
    return 2;
  }
  for (sys_days day = first; day <= sys_days{last}; day += days{1}) {
    const year_month_day date{day};
    const auto lunar = quillon::SolarToLunar(date);
    const quillon::LunarDate shown = lunar.value_or(quillon::LunarDate{});
    std::printf("%04d-%02u-%02u %d %d %d %d %d\n", static_cast<int>(date.year()),
                unsigned(date.month()), unsigned(date.day()), shown.year, shown.month,
                shown.day, shown.leap ? 1 : 0, quillon::SolarTermOfDate(date));
  }
  return 0;
}
