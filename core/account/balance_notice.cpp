/*
 * Builds the balance notice shown for an account: a level from "0" to "2" and a text, made from
 * the SMS and MMS module types and amounts. Module type 0 or 1 names the amount with different
 * wording. Type 2, or a type that is blank or not a number, counts as not opened. A low amount
 * lowers the level to "1" and appends a recharge request naming the service phone.
 */
#include "core/account/balance_notice.h"

#include <cstdio>

#include "core/config/strings.h"

namespace quillon {
namespace {

constexpr int kNotOpened = 2;

// The part of the notice about one module.
std::string ModulePart(int type, double amount, const char* not_opened) {
  switch (type) {
    case 0: return FillPercentS("可用余额：%s 元", {FormatAmount(amount)});
    case 1: return FillPercentS("余额：%s 元", {FormatAmount(amount)});
    case kNotOpened: return not_opened;
    // Any other number gives an empty part.
    default: return {};
  }
}

}  // namespace

std::string FormatAmount(double amount) {
  char buf[64];
  // The %.15g format keeps 15 significant digits and drops trailing zeros, so 20 prints as "20"
  // and 0.1 + 0.2 prints as "0.3".
  std::snprintf(buf, sizeof buf, "%.15g", amount);
  return buf;
}

void SetBalanceUnavailable(TUserBalance& balance) {
  balance.NoticeLevel = "2";
  balance.NoticeText = "获取用户余额失败";
}

void ComposeBalanceNotice(TUserBalance& balance, const TServerSettings& settings) {
  const int a = ToIntDef(Trim(balance.SMSBalanceType), kNotOpened);
  const int b = ToIntDef(Trim(balance.MMSBalanceType), kNotOpened);
  const double c = balance.SMSBalance;
  const double d = balance.MMSBalance;
  // The comparison is strict, so an amount equal to the limit counts as low.
  const bool c_high = c > kLowBalanceLimit;
  const bool d_high = d > kLowBalanceLimit;
  const std::string sms = ModulePart(a, c, "短信权限未开通");
  const std::string mms = ModulePart(b, d, "彩信权限未开通");
  const std::string low_tail = "您的余额已不多，请及时充值，请拨打" + settings.ServicePhone + "进行充值。";

  std::string& level = balance.NoticeLevel;
  std::string& text = balance.NoticeText;
  if (a == kNotOpened && b == kNotOpened) {
    level = "2";
    text = "您的短信和彩信权限均未开通，请与您的管理员联系或与我们联系: " + settings.ServicePhone + "，" +
           settings.ServiceWebsite + "。";
  } else if (a == kNotOpened) {
    level = d_high ? "2" : "1";
    text = "您的" + mms + "，" + sms + "。" + (d_high ? "" : low_tail);
  } else if (b == kNotOpened) {
    level = c_high ? "2" : "1";
    text = "您的" + sms + "，" + mms + "。" + (c_high ? "" : low_tail);
  } else if (c_high && d_high && a == 0 && b == 0) {
    level = "0";
    text = "您的" + ModulePart(0, c, "") + "。";
  } else if (c_high && d_high) {
    level = "0";
    text = "您的" + sms + "，" + mms + "。";
  } else {
    level = "1";
    text = "您的" + sms + "，" + mms + "。" + low_tail;
  }
}

}  // namespace quillon
