// What the program asks the identity service about the logged-in account:
// the balances of its modules, whether its credit covers a send, and the
// login log. Every call binds the service afresh and never raises.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/login_state.h"
#include "core/config/server_settings.h"
#include "core/services/action_codec.h"
#include "core/services/identity_service.h"

namespace quillon {

// Module "2" is the SMS module, "22" the MMS module.
inline constexpr std::string_view kSMSModule = "2";
inline constexpr std::string_view kMMSModule = "22";

// The balances of the account and the notice composed from them.
struct TUserBalance {
  // "0" available balance, "1" balance, "2" module not opened.
  std::string SMSBalanceType;
  double SMSBalance = 0;
  std::string MMSBalanceType;
  double MMSBalance = 0;
  std::string NoticeText;
  // "0" balance sufficient, "1" balance low, "2" module not opened or
  // balance unavailable.
  std::string NoticeLevel;
};

// Reads a GetUserBalanceEx reply: ReturnCode of the first element, and for
// every /UserData/Module its BalanceType and Balance (0 when not a number)
// into the pair of module "2" or "22" (`balance` keeps what the reply does
// not name). False when the reply has no /UserData/Module element.
bool ParseBalanceReply(std::string_view reply, std::string& return_code, TUserBalance& balance);

// GetUserBalanceEx for the comma-separated `modules` ("2,22"); true when
// the reply was read and its ReturnCode is "11". Any failure gives false.
bool QueryBalance(const TServerSettings& settings, const TActionAuth& auth, std::string_view modules,
                  TUserBalance& balance, TSoapTimeouts timeouts = kIdentityTimeouts);

struct TModuleAuthReply {
  std::string ReturnCode;
  std::string Unit;
  std::string CreditLine;
};
// ReturnCode, Unit and CreditLine of the reply's first element; false when
// the text holds no element.
bool ParseModuleAuthReply(std::string_view reply, TModuleAuthReply& out);

struct TBalanceCheck {
  bool Passed = false;
  std::string Message;  // why not, for the user
};
// Whether the credit of module "2" or "22" covers `message_count` messages
// (numbers times pages): ModuleAuth, then the credit line against the
// count. Other modules pass without a credit test.
TBalanceCheck CheckSendBalance(const TServerSettings& settings, const TActionAuth& auth,
                               std::string_view module_id, std::int64_t message_count,
                               TSoapTimeouts timeouts = kIdentityTimeouts);

// <UserData> with ClientID (the access code), LoginName, PID, UserName,
// ClientVersion and HostName of the login.
std::string BuildLoginLogXML(const T3GInfo& login, std::string_view access_code);
// Records the login at the service (LoginLog); the reply is not examined.
// False when the call failed.
bool SendLoginLog(const TServerSettings& settings, const T3GInfo& login,
                  TSoapTimeouts timeouts = kIdentityTimeouts);

}  // namespace quillon
