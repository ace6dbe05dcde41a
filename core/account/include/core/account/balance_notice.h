// The notice the main window shows about the account's balances: a text
// and a level ("0" sufficient, "1" low, "2" module not opened or balance
// unavailable).
#pragma once

#include <string>

#include "core/services/account_queries.h"
#include "core/config/server_settings.h"

namespace quillon {

// A balance above this many yuan is not low.
inline constexpr double kLowBalanceLimit = 10.0;

// Sets NoticeText and NoticeLevel from the balance types and balances.
void ComposeBalanceNotice(TUserBalance& balance, const TServerSettings& settings);

// The notice when the balances could not be queried.
void SetBalanceUnavailable(TUserBalance& balance);

// An amount as the notices write it: at most 15 significant digits, no
// trailing zeros ("12.5", "20").
std::string FormatAmount(double amount);

}  // namespace quillon
