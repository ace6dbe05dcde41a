/*
 * Checks ComposeBalanceNotice against a table of module types and amounts with their expected
 * level and text. It also checks the fixed notice from SetBalanceUnavailable and the decimal
 * output of FormatAmount.
 */
#include "core/account/balance_notice.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(BalanceNotice, Table) {
  TServerSettings settings;
  settings.ServicePhone = "400-1";
  settings.ServiceWebsite = "www.p.example";
  // The low-balance tail is built with the service phone set above, so it matches what the
  // composer appends.
  const std::string low = "您的余额已不多，请及时充值，请拨打400-1进行充值。";
  struct Case {
    const char* sms_type;
    double sms;
    const char* mms_type;
    double mms;
    const char* level;
    std::string text;
  } cases[] = {
      // Both high and both available: only the SMS amount is named.
      {"0", 20, "0", 30, "0", "您的可用余额：20 元。"},
      {"1", 20, "1", 30, "0", "您的余额：20 元，余额：30 元。"},
      // 10.0 exactly is not high.
      {"0", 10, "0", 50, "1", "您的可用余额：10 元，可用余额：50 元。" + low},
      {"2", 100, "2", 100, "2", "您的短信和彩信权限均未开通，请与您的管理员联系或与我们联系: 400-1，www.p.example。"},
      // The opened module comes first.
      {"2", 0, "1", 5, "1", "您的余额：5 元，短信权限未开通。" + low},
      {"2", 0, "0", 50, "2", "您的可用余额：50 元，短信权限未开通。"},
      {"1", 12.5, "2", 0, "2", "您的余额：12.5 元，彩信权限未开通。"},
      {"0", 3, "2", 0, "1", "您的可用余额：3 元，彩信权限未开通。" + low},
      // A type that is not a number counts as not opened.
      {"abc", 0, "0", 30, "2", "您的可用余额：30 元，短信权限未开通。"},
  };
  for (const Case& c : cases) {
    // A fresh balance for each case keeps one case's notice from carrying into the next.
    TUserBalance b;
    b.SMSBalanceType = c.sms_type;
    b.SMSBalance = c.sms;
    b.MMSBalanceType = c.mms_type;
    b.MMSBalance = c.mms;
    ComposeBalanceNotice(b, settings);
    // The message carries both types and amounts, so a failing row can be found in the table.
    EXPECT_EQ(b.NoticeLevel, c.level) << c.sms_type << "/" << c.sms << " " << c.mms_type << "/" << c.mms;
    EXPECT_EQ(b.NoticeText, c.text) << c.sms_type << "/" << c.sms << " " << c.mms_type << "/" << c.mms;
  }

  TUserBalance failed;
  SetBalanceUnavailable(failed);
  EXPECT_EQ(failed.NoticeLevel, "2");
  EXPECT_EQ(failed.NoticeText, "获取用户余额失败");
}

TEST(BalanceNotice, AmountsInGeneralFormat) {
  EXPECT_EQ(FormatAmount(12.5), "12.5");
  EXPECT_EQ(FormatAmount(20), "20");
  // The sum 0.1 + 0.2 is not exactly 0.3 in binary, but rounding to 15 significant digits prints
  // it as "0.3".
  EXPECT_EQ(FormatAmount(0.1 + 0.2), "0.3");
  EXPECT_EQ(FormatAmount(-3.25), "-3.25");
}

}  // namespace
}  // namespace quillon
