/*
 * Tests the reading of balance and module-authorisation replies, and the escaping and field order
 * of the login-log XML.
 */
#include "core/services/account_queries.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// ID 2 fills the SMS pair and ID 22 the MMS pair, while ID 12 changes neither.
TEST(BalanceReply, ModulesFillTheirOwnPairs) {
  TUserBalance b;
  std::string code;
  ASSERT_TRUE(ParseBalanceReply("<UserData><ReturnCode>11</ReturnCode>"
                                "<Module><ID>22</ID><BalanceType>1</BalanceType><Balance>5</Balance></Module>"
                                "<Module><ID>2</ID><BalanceType>0</BalanceType><Balance>12.5</Balance></Module>"
                                "<Module><ID>12</ID><BalanceType>0</BalanceType><Balance>99</Balance></Module>"
                                "</UserData>",
                                code, b));
  EXPECT_EQ(code, "11");
  EXPECT_EQ(b.SMSBalanceType, "0");
  EXPECT_DOUBLE_EQ(b.SMSBalance, 12.5);
  EXPECT_EQ(b.MMSBalanceType, "1");
  EXPECT_DOUBLE_EQ(b.MMSBalance, 5);
}

// A non-numeric balance becomes 0. A reply without modules, or with a root other than UserData,
// fails to parse yet still hands back its return code.
TEST(BalanceReply, EdgeCases) {
  struct Case {
    const char* reply;
    bool parsed;
    const char* code;
    double sms;
    double mms;
  } cases[] = {
      // Only module 2 listed: module 22 keeps 0.
      {"<UserData><ReturnCode>11</ReturnCode><Module><ID>2</ID><BalanceType>0</BalanceType>"
       "<Balance>3</Balance></Module></UserData>",
       true, "11", 3, 0},
      {"<UserData><ReturnCode>11</ReturnCode><Module><ID>2</ID><Balance>abc</Balance></Module></UserData>", true,
       "11", 0, 0},
      {"<UserData><ReturnCode>10</ReturnCode></UserData>", false, "10", 0, 0},
      {"<Other><ReturnCode>11</ReturnCode><Module><ID>2</ID><Balance>3</Balance></Module></Other>", false, "11", 0,
       0},
      {"", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    TUserBalance b;
    std::string code;
    EXPECT_EQ(ParseBalanceReply(c.reply, code, b), c.parsed) << c.reply;
    EXPECT_EQ(code, c.code) << c.reply;
    EXPECT_DOUBLE_EQ(b.SMSBalance, c.sms) << c.reply;
    EXPECT_DOUBLE_EQ(b.MMSBalance, c.mms) << c.reply;
  }
}

// The fields are read from the root element whatever its name; text containing no element fails.
TEST(ModuleAuthReply, ReadsTheFirstElement) {
  TModuleAuthReply r;
  ASSERT_TRUE(ParseModuleAuthReply(
      "<UserData><ReturnCode>11</ReturnCode><Unit>条</Unit><CreditLine>100</CreditLine></UserData>", r));
  EXPECT_EQ(r.ReturnCode, "11");
  EXPECT_EQ(r.Unit, "条");
  EXPECT_EQ(r.CreditLine, "100");
  EXPECT_FALSE(ParseModuleAuthReply("no element", r));
}

// & and the angle brackets are escaped, and the fields keep their fixed order after ClientID.
TEST(LoginLog, EveryFieldIsEscaped) {
  T3GInfo login;
  login.LoginName = "a&b";
  login.PID = "P1";
  login.UserName = "<x>";
  login.ClientVersion = "2.1.0.5";
  login.HostName = "host";
  EXPECT_EQ(BuildLoginLogXML(login, "07"),
            "<UserData><ClientID>07</ClientID><LoginName>a&amp;b</LoginName><PID>P1</PID>"
            "<UserName>&lt;x&gt;</UserName><ClientVersion>2.1.0.5</ClientVersion><HostName>host</HostName>"
            "</UserData>");
}

}  // namespace
}  // namespace quillon
