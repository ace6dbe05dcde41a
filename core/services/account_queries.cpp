/*
 * Builds the XML requests for balance, module authorisation and login logging, and reads the
 * service's replies. Each call goes through GetService_VDS3rdSoap and turns any exception into a
 * false or refused result instead of propagating it. Replies are parsed into plain fields, and the
 * callers compare the return code with "11" before trusting the rest of the reply.
 */
#include "core/services/account_queries.h"

#include <charconv>

#include "core/config/strings.h"
#include "core/services/service_trace.h"
#include "core/xml/xml_parser.h"

namespace quillon {
namespace {

// The trimmed text must parse entirely: "12.5" gives 12.5, while "abc" and "12x" give 0.
double DecimalOrZero(std::string_view text) {
  text = Trim(text);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

// return_code is set before the modules are checked, so a reply without modules still yields its
// code. Modules are found only under a UserData root, IDs other than the SMS and MMS modules are
// ignored, and fields for an unlisted module keep their earlier values.
bool ParseBalanceReply(std::string_view reply, std::string& return_code, TUserBalance& balance) {
  auto root = ParseFirstTag(reply);
  if (!root) return false;
  return_code = root->ChildText("ReturnCode");
  TXMLTagList modules = root->SelectPath("/UserData/Module");
  if (modules.Empty()) return false;
  for (const TXMLTag* module : modules) {
    std::string id = module->ChildText("ID");
    if (id == kSMSModule) {
      balance.SMSBalanceType = module->ChildText("BalanceType");
      balance.SMSBalance = DecimalOrZero(module->ChildText("Balance"));
    } else if (id == kMMSModule) {
      balance.MMSBalanceType = module->ChildText("BalanceType");
      balance.MMSBalance = DecimalOrZero(module->ChildText("Balance"));
    }
  }
  return true;
}

// True only when the reply parses and its code is "11"; balance may be partly filled even when
// this returns false.
bool QueryBalance(const TServerSettings& settings, const TActionAuth& auth, std::string_view modules,
                  TUserBalance& balance, TSoapTimeouts timeouts) {
  try {
    std::string reply = GetService_VDS3rdSoap(settings, timeouts)
                            ->GetUserBalanceEx(BuildIdentityAuthXML(auth),
                                               BuildUserDataXML({{"ModuleZUr", modules}}));
    TraceDocument(kTraceBalanceReply, reply);
    std::string code;
    return ParseBalanceReply(reply, code, balance) && code == "11";
  } catch (const std::exception&) {
    return false;
  }
}

bool ParseModuleAuthReply(std::string_view reply, TModuleAuthReply& out) {
  auto root = ParseFirstTag(reply);
  if (!root) return false;
  out.ReturnCode = root->ChildText("ReturnCode");
  out.Unit = root->ChildText("Unit");
  out.CreditLine = root->ChildText("CreditLine");
  return true;
}

TBalanceCheck CheckSendBalance(const TServerSettings& settings, const TActionAuth& auth,
                               std::string_view module_id, std::int64_t message_count,
                               TSoapTimeouts timeouts) {
  TModuleAuthReply reply;
  try {
    std::string text = GetService_VDS3rdSoap(settings, timeouts)
                           ->ModuleAuth(BuildIdentityAuthXML(auth), BuildUserDataXML({{"ModuleID", module_id}}));
    // A parse failure and an exception both clear ReturnCode, so they end in the same network
    // message as any code other than "11".
    if (!ParseModuleAuthReply(text, reply)) reply.ReturnCode.clear();
  } catch (const std::exception&) {
    reply.ReturnCode.clear();
  }
  if (reply.ReturnCode != "11") return {false, "网络问题，请稍候重发！"};
  // Modules other than SMS and MMS pass without a credit check.
  if (module_id != kSMSModule && module_id != kMMSModule) return {true, {}};
  // Non-numeric credit counts as 0 and is reported as insufficient. Credit 100 with 150 messages
  // gives the over-balance message, while 100 with 100 passes.
  int credit = ToIntDef(Trim(reply.CreditLine), 0);
  if (credit <= 0) return {false, "您的余额不足,请及时充值,谢谢!"};
  if (credit < message_count) return {false, "对不起,您的发送金额超过了帐户余额!"};
  return {true, {}};
}

std::string BuildLoginLogXML(const T3GInfo& login, std::string_view access_code) {
  return BuildUserDataXML({{"ClientID", access_code},
                           {"LoginName", login.LoginName},
                           {"PID", login.PID},
                           {"UserName", login.UserName},
                           {"ClientVersion", login.ClientVersion},
                           {"HostName", login.HostName}});
}

bool SendLoginLog(const TServerSettings& settings, const T3GInfo& login, TSoapTimeouts timeouts) {
  try {
    // The reply is not read; the result is true whenever the call does not throw.
    GetService_VDS3rdSoap(settings, timeouts)->LoginLog(BuildLoginLogXML(login, settings.AccessCode));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace quillon
