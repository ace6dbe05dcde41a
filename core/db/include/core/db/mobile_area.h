// The home region of a mobile number, from the number segments of
// "data.db" (TDataM::ASQLite3DBSect(), table t_MobileCode).
#pragma once

#include "core/config/numbers.h"
#include "core/db/sqlite.h"

namespace quillon {

// A lookup for GetMobileArea over `sect`, keyed by the first seven digits
// with a bound value. It gives nothing for an unknown segment, a closed
// connection or a database error. `sect` must outlive the lookup.
MobileAreaLookup SectMobileAreaLookup(db::Connection& sect);

}  // namespace quillon
