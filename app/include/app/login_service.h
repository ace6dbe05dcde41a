// What the login needs from the provider, as calls the program wires to the
// identity-service client and the account-information worker, and tests
// to fakes.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

namespace quillon {

// The account as the identity service reports it after a login.
struct TLoginResults {
  std::string LoginName;
  std::string Password;
  std::string JID;
  std::string UserID;
  std::string AccountID;
  std::string Module2Account;
  std::string Module2Password;
  std::string PID;
  std::string UserName;
  std::string Module22Account;
  std::string Module22Password;
};

struct TLoginRequest {
  std::string LoginName;   // trimmed
  std::string Password;    // trimmed
  std::string ServiceURL;  // the identity service (VDS3rdURL)
  // Requested when the dialog goes away while the check runs: the call
  // should end at once instead of sitting out its time-outs.
  std::stop_token Stop;
};

// The identity service's answer: `Ok` with the account, or the message to
// show ("开通此权限" in it, followed by "|" and a link, when the account
// lacks the right to use this client).
struct TLoginCheck {
  bool Ok = false;
  std::string Message;
  TLoginResults Results;
};

// Checks the login. Runs on a worker thread; an exception counts as a
// network error.
using CheckLoginFn = std::function<TLoginCheck(const TLoginRequest&)>;

// Called on the window thread when the account information has been
// fetched (true) or could not be (false).
using AccountInfoDone = std::function<void(bool ok)>;
// Starts the account-information worker for the logged-in account.
using StartAccountInfoFn = std::function<void(AccountInfoDone done)>;

struct TLoginServices {
  CheckLoginFn CheckLogin;
  // Empty: there is nothing to fetch and the login completes at once.
  StartAccountInfoFn StartAccountInfo;
  // The updater bootstrap: started when the login dialog shows; stopped
  // when it closes, when the main window closes and when the program ends.
  // Empty: nothing is fetched (tests).
  std::function<void()> StartUpdateCheck;
  std::function<void()> StopUpdateCheck;
};

}  // namespace quillon
