/*
 * Reads the local wall clock into a TLocalTime and converts a TLocalTime to and from two text
 * forms: the fourteen-digit stamp with no separators, and a display form with dashes and colons.
 */
#include "core/services/local_time.h"

#include <cstdio>
#include <ctime>

namespace quillon {

TLocalTime LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's tm instead of a shared static one; tm_year counts from 1900 and
  // tm_mon from 0, hence the two adjustments below.
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
          local.tm_sec};
}

std::string FormatTimestamp(const TLocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return buf;
}

std::string FormatDateTime(const TLocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                t.Minute, t.Second);
  return buf;
}

bool ParseTimestamp(std::string_view text, TLocalTime& out) {
  // Only exactly fourteen ASCII digits pass, and the fields are not range-checked:
  // "12345678901234" gives {1234, 56, 78, 90, 12, 34}.
  if (text.size() != 14) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto field = [&](std::size_t pos, std::size_t len) {
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  out = {field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2)};
  return true;
}

}  // namespace quillon
