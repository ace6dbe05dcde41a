/*
 * Builds a lookup from a number's start to province, city and phone type in t_MobileCode, giving
 * nothing when closed, unmatched or failing.
 */
#include "core/db/mobile_area.h"

#include <string>

namespace quillon {

MobileAreaLookup SectMobileAreaLookup(db::Connection& sect) {
  // Captures `sect` by reference, so it must outlive the lookup.
  return [&sect](std::string_view start) -> std::optional<TMobileArea> {
    if (!sect.IsOpen()) return std::nullopt;
    try {
      db::Statement st = sect.Prepare("select Province, City, PhoneType from t_MobileCode where MobileStart = ?");
      st.Bind(1, start);
      if (!st.Step()) return std::nullopt;
      return TMobileArea{st.Text(0), st.Text(1), st.Text(2)};
    } catch (const db::Error&) {
      return std::nullopt;
    }
  };
}

}  // namespace quillon
