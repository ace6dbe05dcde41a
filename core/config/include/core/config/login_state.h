// The login state of the main program: who is logged in, with which
// modules and limits. Filled from the command line or the login dialog,
// completed by the account-information thread.
#pragma once

#include <string>

namespace quillon {

struct T3GInfo {
  int NoCommandLine = 0;  // 1: started without an argument, the login dialog was shown
  std::string JIDLocal;
  std::string AccountID;
  std::string JID;      // names the user folder
  std::string UserDir;  // program folder + "Data/" + JID + "/"
  std::string UserID;
  std::string Password;  // as typed; never logged
  std::string HasModule2;  // "Y" or "N"
  std::string Module2Account;
  std::string Module2Password;
  std::string PID;
  std::string LoginName;
  std::string UserName;
  std::string Module22Account;
  std::string Module22Password;
  int MMSMaxLength = 38;
  int CustDataPasswordOn = 0;
  std::string CustDataPassword;
  std::string MobilePrefixes;
  std::string UnicomPrefixes;
  std::string TelecomPrefixes;
  int WapContentMax = 30;
  int WapURLMax = 21;
  std::string ClientVersion;
  std::string HostName;
  int SMSService = 0;
  int MMSService = 0;
  int WapPushService = 0;
};

// Operator prefixes that apply while the login and the account information
// have not supplied any.
inline constexpr const char* kDefaultMobilePrefixes =
    "134,135,136,137,138,139,150,151,152,157,158,159,187,188";
inline constexpr const char* kDefaultUnicomPrefixes = "130,131,132,155,156,185,186";
inline constexpr const char* kDefaultTelecomPrefixes = "133,153,180,189";

}  // namespace quillon
