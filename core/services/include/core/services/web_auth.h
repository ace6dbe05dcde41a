// Logging in at the provider's identity service, and changing the login
// name or the password there.
//
// TSMSWebAuth serves one login or one change: give it the account and, for
// a change, the new value, then call CheckLogin, ChangeLoginName or
// ChangePassword. Each runs on the calling thread, waits at most the
// identity time-outs and never raises. For the login dialog the static
// TSMSWebAuth::CheckLogin(settings, name, password) does it in one call.
#pragma once

#include <string>
#include <string_view>

#include "core/config/server_settings.h"
#include "core/services/identity_service.h"
#include "core/services/local_time.h"
#include "core/services/portal_links.h"

namespace quillon {

// The account as the identity service knows it. Module "2" is the SMS
// module, "22" the MMS module; module "12" is the right to use this client.
struct TUserInfo {
  std::string LoginName;
  std::string Password;  // as typed; never logged
  std::string JID;
  std::string UserID;
  std::string AccountID;
  std::string Module2Account;
  std::string Module2Password;  // never logged
  std::string PID;
  std::string UserName;
  std::string Module22Account;
  std::string Module22Password;  // never logged
  std::string Module12;  // "12" when the account has module 12, else empty
};

// The service's ReturnCode of success.
inline constexpr int kIdentitySuccess = 11;

struct TWebAuthResult {
  bool Success = false;
  // The reply's ReturnCode (12 when the reply has none or it is not a
  // number); 0 when no reply arrived.
  int Code = 0;
  // No reply to read arrived: no connection, a time-out, an HTTP error or
  // a SOAP fault.
  bool NetworkError = false;
  // The text for the user. A login refused only for the missing module 12
  // gives "您还没有开通此权限，|" followed by the link of the page where
  // the account buys it: the text before "|" is shown, the link offered.
  std::string Message;
  // CheckLogin: the account the reply describes. Empty after a change,
  // which reports only its outcome (the caller updates the one field).
  TUserInfo UserInfo;
};

struct TWebAuthOptions {
  TSoapTimeouts Timeouts = kIdentityTimeouts;
  TLocalClock Clock = LocalNow;     // the authentication time stamp
  TUnixClock UnixClock = UnixNow;   // the signed purchase link
  // The login's reply goes to the diagnostic trace while it is on. The
  // spreadsheet add-in keeps account replies out of the main program's log.
  bool TraceReply = true;
};

class TSMSWebAuth {
 public:
  // `settings`: the identity service (VDS3rdURL, VDS3rdNamespace) and the
  // portal links (QuillonAccount, VDS_MD5_Seed).
  explicit TSMSWebAuth(TServerSettings settings, TWebAuthOptions options = {});

  void SetLoginName(std::string login_name) { login_name_ = std::move(login_name); }
  void SetPassword(std::string password) { password_ = std::move(password); }
  // Replaces the configured VDS3rdURL.
  void SetServiceURL(std::string url) { settings_.VDS3rdURL = std::move(url); }
  void SetNewLoginName(std::string name) { new_login_name_ = std::move(name); }
  void SetNewPassword(std::string password) { new_password_ = std::move(password); }

  // The request parts (see BuildIdentityAuthXML); each is empty when the
  // login name or the password is empty.
  std::string BuildAuthXML() const;
  std::string BuildLoginNameXML() const;
  std::string BuildNewPasswordXML() const;

  // Replaces UserInfo() by the reply's account (fields the reply lacks stay
  // empty; login name and password are this object's) and returns the
  // reply's ReturnCode text; empty when the reply holds no element.
  std::string ParseReply(std::string_view reply);

  // GetUserInfo. 11 "验证成功" (success unless module 12 is missing),
  // 12 "用户名不存在", 13 "密码不正确", 14 "用户名被锁定", any other code
  // or no reply "网络超时，登录失败".
  TWebAuthResult CheckLogin();
  // UpdateLoginName. 11 "修改友好登录名成功" (UserInfo().LoginName becomes
  // the new name), 21 "此友好登录名已存在,请重新输入!", any other code
  // "网络超时,修改友好登录名失败,请稍后重试!"; no reply: no message.
  TWebAuthResult ChangeLoginName();
  // UpdatePassword. 11 "修改成功" (UserInfo().Password becomes the new
  // password), 9, 10 or 12 "对不起,网络超时,修改失败", 13 "对不起,此用户已存在",
  // any other code "网络超时，登录失败"; no reply: no message.
  TWebAuthResult ChangePassword();

  // The account of the last login; a change alters only what it changed.
  const TUserInfo& UserInfo() const { return user_info_; }
  // The account a change continues from (the login's, when this object is
  // not the one that logged in).
  void SetUserInfo(TUserInfo info) { user_info_ = std::move(info); }

  // One login at the configured service.
  static TWebAuthResult CheckLogin(const TServerSettings& settings, std::string_view login_name,
                                  std::string_view password, TSoapTimeouts timeouts = kIdentityTimeouts);

 private:
  TActionAuth Auth() const;
  using TChangeOperation = std::string (Service_VDS3rdSoap::*)(std::string_view, std::string_view);
  TWebAuthResult RunChange(TChangeOperation operation, const std::string& info);

  TServerSettings settings_;
  TWebAuthOptions options_;
  std::string login_name_;
  std::string password_;
  std::string new_login_name_;
  std::string new_password_;
  TUserInfo user_info_;
};

}  // namespace quillon
