// The customer card's birth date: stored dates (from Excel, CSV and Access
// imports, as the sheets held them) split into the three editors, and any
// three editor texts checked. An accepted date is a real calendar day.
#include <chrono>

#include "app/customers/cust_info.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Value(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// Empty, or "y-mm-dd": digits, a month 1 to 12, a day of that month, a
// year below 2999.
bool IsCardDate(std::string_view date) {
  if (date.empty()) return true;
  const std::size_t dash = date.find('-');
  if (dash == std::string_view::npos || date.size() != dash + 6 || date[dash + 3] != '-') return false;
  const std::string_view y = date.substr(0, dash), m = date.substr(dash + 1, 2), d = date.substr(dash + 4, 2);
  if (!Digits(y) || y.size() > 9 || !Digits(m) || !Digits(d) || Value(y) >= 2999) return false;
  const std::chrono::year_month_day ymd{std::chrono::year(Value(y)), std::chrono::month(Value(m)),
                                        std::chrono::day(Value(d))};
  return ymd.ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = fuzz::SplitInput(fuzz::AsText(data, size), 4);
  auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string_view(); };

  TCustInfo info;
  info.CustBirth = std::string(part(0));
  const TCardEntries entries = EntriesOf(info);
  const TBirthDateCheck split = CheckBirthDate(entries.Year, entries.Month, entries.Day);
  if (split.Ok) FUZZ_CHECK(IsCardDate(split.Date));
  // A stored "yyyy-mm-dd" that the check accepts comes back unchanged, or
  // (a date the editors cannot show, as of year 0) as empty editors, which
  // a save leaves as stored.
  const std::string_view stored = part(0);
  if (stored.size() == 10 && Digits(stored.substr(0, 4)) && IsCardDate(stored)) {
    FUZZ_CHECK(split.Ok);
    FUZZ_CHECK(split.Date == stored || (entries.Year + entries.Month + entries.Day).empty());
  }

  const TBirthDateCheck typed = CheckBirthDate(part(1), part(2), part(3));
  if (typed.Ok) {
    FUZZ_CHECK(IsCardDate(typed.Date));
    // The year in four digits, however it was typed.
    FUZZ_CHECK(typed.Date.empty() || typed.Date.find('-') == 4);
  } else {
    FUZZ_CHECK(!typed.Message.empty());
  }
  return 0;
}
