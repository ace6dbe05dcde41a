// Local wall-clock time as the provider's documents write it. Builders take
// a clock instead of reading the time themselves, so that a document built
// twice at the same instant is the same text.
#pragma once

#include <compare>
#include <functional>
#include <string>

namespace quillon {

struct TLocalTime {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  auto operator<=>(const TLocalTime&) const = default;
};

using TLocalClock = std::function<TLocalTime()>;

TLocalTime LocalNow();

// "yyyymmddhhnnss"
std::string FormatTimestamp(const TLocalTime& t);
// "yyyy-mm-dd hh:nn:ss"
std::string FormatDateTime(const TLocalTime& t);
// Reads "yyyymmddhhnnss" (exactly 14 digits); false otherwise.
bool ParseTimestamp(std::string_view text, TLocalTime& out);

}  // namespace quillon
