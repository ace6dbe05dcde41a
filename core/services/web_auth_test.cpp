/*
 * Pins down the documents TSMSWebAuth builds and how it reads replies, with no server. A fixed
 * clock makes the Auth element and the password digest repeatable. The empty TServerSettings is
 * only reached through CheckLogin on an incomplete account, which returns before sending.
 */
#include "core/services/web_auth.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Both clocks return constants, so every expected document can be written out in full.
TWebAuthOptions FixedClock() {
  TWebAuthOptions options;
  options.Clock = [] { return TLocalTime{2024, 1, 1, 8, 0, 0}; };
  options.UnixClock = [] { return std::int64_t{1704067200}; };
  return options;
}

// Uses default server settings, so only document building, reply parsing and the early return of
// an incomplete account are exercised.
TSMSWebAuth Account(std::string name, std::string password) {
  TSMSWebAuth auth(TServerSettings{}, FixedClock());
  auth.SetLoginName(std::move(name));
  auth.SetPassword(std::move(password));
  return auth;
}

TEST(WebAuthRequest, AuthenticationPartDigestsTheRawNameAndEscapesIt) {
  // The digest strings are fixed outputs for these inputs; a change to the name, password or clock
  // changes them.
  EXPECT_EQ(Account("demo", "demo123").BuildAuthXML(),
            "<UserData><LoginName>demo</LoginName><LoginPwd>5ae3928b9be9a30700ff4607da53fe41</LoginPwd>"
            "<Auth>20240101080000</Auth></UserData>");
  // The digest covers the name as typed; only the document escapes it.
  EXPECT_EQ(Account("a<b&c", "pw").BuildAuthXML(),
            "<UserData><LoginName>a&lt;b&amp;c</LoginName><LoginPwd>d1db4bd89a989591473938f19da00b75</LoginPwd>"
            "<Auth>20240101080000</Auth></UserData>");
}

TEST(WebAuthRequest, ChangePartsAreEscapedAndNeedACompleteAccount) {
  TSMSWebAuth auth = Account("demo", "demo123");
  // A name that would close the element and open another must come out as text, not as markup.
  auth.SetNewLoginName("</LoginName><Admin>1");
  auth.SetNewPassword("p&<q>");
  EXPECT_EQ(auth.BuildLoginNameXML(), "<UserData><LoginName>&lt;/LoginName&gt;&lt;Admin&gt;1</LoginName></UserData>");
  EXPECT_EQ(auth.BuildNewPasswordXML(), "<UserData><NewPassword>p&amp;&lt;q&gt;</NewPassword></UserData>");

  // Each case lacks one half of the current account. The new values are set, so only the
  // incomplete current account can make the builders refuse.
  for (auto [name, password] : {std::pair{"", "pw"}, std::pair{"demo", ""}}) {
    TSMSWebAuth incomplete = Account(name, password);
    incomplete.SetNewLoginName("x");
    incomplete.SetNewPassword("y");
    EXPECT_EQ(incomplete.BuildAuthXML(), "");
    EXPECT_EQ(incomplete.BuildLoginNameXML(), "");
    EXPECT_EQ(incomplete.BuildNewPasswordXML(), "");
    // Nothing is sent for an incomplete account.
    TWebAuthResult result = incomplete.CheckLogin();
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(result.Message, "");
  }
}

// Module 12 appears with empty children, which is enough to set its flag. Modules 2 and 22 carry
// the passwords CheckLogin registers as log secrets.
constexpr const char* kFullReply =
    "<UserData><ReturnCode>11</ReturnCode><JID>demo@quillon.example</JID><UserID>U7</UserID>"
    "<AccountID>A7</AccountID><PID>P1001</PID><UserName>演示</UserName>"
    "<Module><ModuleID>2</ModuleID><ModuleAccount>sms7</ModuleAccount><ModulePassword>s2</ModulePassword></Module>"
    "<Module><ModuleID>22</ModuleID><ModuleAccount>mms7</ModuleAccount><ModulePassword>s22</ModulePassword></Module>"
    "<Module><ModuleID>12</ModuleID><ModuleAccount/><ModulePassword/></Module>"
    "</UserData>";

TEST(WebAuthReply, ReadsTheAccountAndItsModules) {
  TSMSWebAuth auth = Account("demo", "demo123");
  EXPECT_EQ(auth.ParseReply(kFullReply), "11");
  const TUserInfo& u = auth.UserInfo();
  EXPECT_EQ(u.LoginName, "demo");
  EXPECT_EQ(u.Password, "demo123");
  EXPECT_EQ(u.JID, "demo@quillon.example");
  EXPECT_EQ(u.UserID, "U7");
  EXPECT_EQ(u.AccountID, "A7");
  EXPECT_EQ(u.PID, "P1001");
  EXPECT_EQ(u.UserName, "演示");
  EXPECT_EQ(u.Module2Account, "sms7");
  EXPECT_EQ(u.Module2Password, "s2");
  EXPECT_EQ(u.Module22Account, "mms7");
  EXPECT_EQ(u.Module22Password, "s22");
  EXPECT_EQ(u.Module12, "12");
}

TEST(WebAuthReply, EachReplyReplacesTheAccountWhole) {
  TSMSWebAuth auth = Account("demo", "demo123");
  auth.ParseReply(kFullReply);
  // A root of another name: identifiers, but the module path does not match.
  EXPECT_EQ(auth.ParseReply("<Reply><ReturnCode>11</ReturnCode><JID>j</JID>"
                            "<Module><ModuleID>2</ModuleID><ModuleAccount>x</ModuleAccount></Module></Reply>"),
            "11");
  EXPECT_EQ(auth.UserInfo().JID, "j");
  // PID came from the first reply, so an empty PID now shows a reset rather than a merge.
  EXPECT_EQ(auth.UserInfo().PID, "");
  EXPECT_EQ(auth.UserInfo().Module2Account, "");
  EXPECT_EQ(auth.UserInfo().Module12, "");

  // Each input fails to parse after a full reply filled the account. The LoginName check shows
  // that even the credentials copied into it are cleared.
  for (const char* unreadable : {"", "not xml", "<"}) {
    auth.ParseReply(kFullReply);
    EXPECT_EQ(auth.ParseReply(unreadable), "") << unreadable;
    EXPECT_EQ(auth.UserInfo().JID, "") << unreadable;
    EXPECT_EQ(auth.UserInfo().LoginName, "") << unreadable;
  }
}

}  // namespace
}  // namespace quillon
