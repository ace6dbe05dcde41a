/*
 * Talks to the account service for one user. It builds request documents from the login name,
 * password and new values set on it, sends them through the VDS3rd SOAP service, and turns the
 * numeric ReturnCode into a result with a message. CheckLogin reads the whole reply into
 * user_info_. The two changes read only the code, and on success move the new value into the
 * account, so later requests authenticate with it. An account with an empty name or password sends
 * nothing.
 */
#include "core/services/web_auth.h"

#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "core/services/service_trace.h"
#include "core/xml/xml_parser.h"

namespace quillon {
namespace {

// This is also a real service code. An unreadable reply therefore gets the same message as code 12
// in each message table below.
constexpr int kUnknownUser = 12;

// A missing or non-numeric code counts as "no such user".
int CodeNumber(std::string_view code) { return ToIntDef(Trim(code), kUnknownUser); }

// Reads only the ReturnCode child of the reply's first element, whatever that element is named. An
// unparseable reply gives an empty string, which CodeNumber turns into 12.
std::string ReplyCode(std::string_view reply) {
  auto root = ParseFirstTag(reply);
  return root ? root->ChildText("ReturnCode") : std::string();
}

// Codes other than the four listed, 0 included, fall to the same text that CheckLogin sets when
// its request throws.
const char* LoginMessage(int code) {
  switch (code) {
    case 11: return "验证成功";
    case 12: return "用户名不存在";
    case 13: return "密码不正确";
    case 14: return "用户名被锁定";
    default: return "网络超时，登录失败";
  }
}

const char* LoginNameMessage(int code) {
  switch (code) {
    case 11: return "修改友好登录名成功";
    case 21: return "此友好登录名已存在,请重新输入!";
    default: return "网络超时,修改友好登录名失败,请稍后重试!";
  }
}

// Codes 9, 10 and 12 share one failure text, and 12 is also what an unreadable reply yields.
const char* PasswordMessage(int code) {
  switch (code) {
    case 11: return "修改成功";
    case 9:
    case 10:
    case 12: return "对不起,网络超时,修改失败";
    case 13: return "对不起,此用户已存在";
    default: return "网络超时，登录失败";
  }
}

}  // namespace

TSMSWebAuth::TSMSWebAuth(TServerSettings settings, TWebAuthOptions options)
    : settings_(std::move(settings)), options_(std::move(options)) {}

// A snapshot of the current credentials and the injected clock. A name or password changed later
// takes effect on the next build.
TActionAuth TSMSWebAuth::Auth() const {
  TActionAuth auth;
  auth.LoginName = login_name_;
  auth.Password = password_;
  auth.Clock = options_.Clock;
  return auth;
}

std::string TSMSWebAuth::BuildAuthXML() const { return BuildIdentityAuthXML(Auth()); }

std::string TSMSWebAuth::BuildLoginNameXML() const {
  // The current account must be complete, but the new name itself is not checked and may be empty.
  if (login_name_.empty() || password_.empty()) return {};
  return BuildUserDataXML({{"LoginName", new_login_name_}});
}

std::string TSMSWebAuth::BuildNewPasswordXML() const {
  if (login_name_.empty() || password_.empty()) return {};
  return BuildUserDataXML({{"NewPassword", new_password_}});
}

std::string TSMSWebAuth::ParseReply(std::string_view reply) {
  // Cleared first so that each reply replaces the account whole. Fields the reply lacks end up
  // empty, and an unparseable reply leaves even LoginName and Password empty.
  user_info_ = {};
  auto root = ParseFirstTag(reply);
  if (!root) return {};
  user_info_.LoginName = login_name_;
  user_info_.Password = password_;
  user_info_.JID = root->ChildText("JID");
  user_info_.UserID = root->ChildText("UserID");
  user_info_.AccountID = root->ChildText("AccountID");
  user_info_.PID = root->ChildText("PID");
  user_info_.UserName = root->ChildText("UserName");
  // Only modules under a root named UserData match, and with several modules of one id the last
  // one wins. Module 12 carries no account, so its presence alone is recorded as the flag "12".
  for (const TXMLTag* module : root->SelectPath("/UserData/Module")) {
    std::string id = module->ChildText("ModuleID");
    if (id == "2") {
      user_info_.Module2Account = module->ChildText("ModuleAccount");
      user_info_.Module2Password = module->ChildText("ModulePassword");
    } else if (id == "22") {
      user_info_.Module22Account = module->ChildText("ModuleAccount");
      user_info_.Module22Password = module->ChildText("ModulePassword");
    } else if (id == "12") {
      user_info_.Module12 = "12";
    }
  }
  return root->ChildText("ReturnCode");
}

TWebAuthResult TSMSWebAuth::CheckLogin() {
  TWebAuthResult result;
  std::string auth = BuildAuthXML();
  // With an incomplete account, this returns a default result with Code 0, an empty message and an
  // empty UserInfo, and sends no request.
  if (auth.empty()) return result;
  try {
    std::string reply = GetService_VDS3rdSoap(settings_, options_.Timeouts)->GetUserInfo(auth);
    result.Code = CodeNumber(ParseReply(reply));
    // The log learns the reply's secrets before it sees the reply, so that
    // they are masked wherever they stand in it.
    for (const std::string* secret : {&user_info_.Password, &user_info_.Module2Password, &user_info_.Module22Password}) {
      AddLogSecret(*secret);
    }
    if (options_.TraceReply) TraceDocument(kTraceLoginReply, reply);
    result.Message = LoginMessage(result.Code);
    // Success also needs module 12. A valid login without it becomes a failure whose message joins
    // a text and the buy-page link with '|', with Code left as the service sent it.
    result.Success = result.Code == kIdentitySuccess;
    if (result.Success && user_info_.Module12 != "12") {
      TPortalLinks links(settings_, options_.UnixClock);
      result.Message = "您还没有开通此权限，|" + links.GetBuyPageURL(user_info_.JID);
      result.Success = false;
    }
  } catch (const std::exception&) {
    // A throw anywhere in the try, even after the reply was read, discards the partial result;
    // only NetworkError and the message survive.
    result = {};
    result.NetworkError = true;
    result.Message = "网络超时，登录失败";
  }
  // Set after the try, so it is filled even on a network error. If the request itself threw,
  // user_info_ still holds the previous reply's values.
  result.UserInfo = user_info_;
  return result;
}

// A change answers with its ReturnCode alone: only that is read, so that
// the account's identifiers and module accounts survive the change.
TWebAuthResult TSMSWebAuth::RunChange(TChangeOperation operation, const std::string& info) {
  TWebAuthResult result;
  std::string auth = BuildAuthXML();
  if (auth.empty()) return result;
  try {
    auto service = GetService_VDS3rdSoap(settings_, options_.Timeouts);
    // Calls the service member the caller chose, passing the auth document and the change
    // document.
    std::string reply = ((*service).*operation)(auth, info);
    result.Code = CodeNumber(ReplyCode(reply));
    result.Success = result.Code == kIdentitySuccess;
  } catch (const std::exception&) {
    // Code stays 0 here, which the callers use to leave Message empty.
    result.NetworkError = true;
  }
  return result;
}

TWebAuthResult TSMSWebAuth::ChangeLoginName() {
  TWebAuthResult result = RunChange(&Service_VDS3rdSoap::UpdateLoginName, BuildLoginNameXML());
  // A message is set only for a code the service sent; Code 0 means no request or a network error.
  // Example: ReturnCode 21 gives Success false and the name-taken text.
  if (result.Code != 0) result.Message = LoginNameMessage(result.Code);
  if (result.Success) {
    // Later auth documents use the new name.
    login_name_ = new_login_name_;
    user_info_.LoginName = new_login_name_;
  }
  return result;
}

TWebAuthResult TSMSWebAuth::ChangePassword() {
  TWebAuthResult result = RunChange(&Service_VDS3rdSoap::UpdatePassword, BuildNewPasswordXML());
  if (result.Code != 0) result.Message = PasswordMessage(result.Code);
  if (result.Success) {
    // Later auth documents are built from the new password.
    password_ = new_password_;
    user_info_.Password = new_password_;
  }
  return result;
}

// A one-shot login with default options apart from the timeouts, so the reply is not traced and
// the options' default clocks are used.
TWebAuthResult TSMSWebAuth::CheckLogin(const TServerSettings& settings, std::string_view login_name,
                                       std::string_view password, TSoapTimeouts timeouts) {
  TWebAuthOptions options;
  options.Timeouts = timeouts;
  TSMSWebAuth auth(settings, std::move(options));
  auth.SetLoginName(std::string(login_name));
  auth.SetPassword(std::string(password));
  return auth.CheckLogin();
}

}  // namespace quillon
