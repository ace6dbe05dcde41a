/*
 * Tests the identity client against a provider simulator. The calls covered are login, password
 * and login-name changes, balance queries, send-credit checks, the login log and traced login
 * replies. SetUp starts a fresh simulator and copies its settings. Tests then call TSMSWebAuth or
 * the free query functions. They check the returned success, code, message and network flag, and
 * also what the simulator recorded for the last call. Per-operation reply rules, ClearRules and
 * Stop make the service misbehave or vanish. Most calls use one-second time-outs so failures stay
 * short.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/config/paths.h"
#include "core/services/account_queries.h"
#include "core/services/web_auth.h"
#include "tools/provider_sim/simulator.h"
#include "../support/program_folder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::ProviderSimulator;
using sim::TReplyRule;
using sim::TSimAccount;
using sim::TSimModule;

// Runs at static initialisation, so every test in this file uses the scratch program folder.
const auto* const kFolder = testing_support::UseScratchProgramFolder();

const TSoapTimeouts kQuick{1000ms, 1000ms};

class IdentityTest : public ::testing::Test {
 protected:
  // The simulator starts before its settings are copied; tests may then edit settings_ without
  // touching the simulator.
  void SetUp() override {
    sim_.Start();
    settings_ = sim_.Settings();
  }

  TWebAuthResult Login(const std::string& name, const std::string& password) {
    return TSMSWebAuth::CheckLogin(settings_, name, password, kQuick);
  }

  // Returns a client with credentials set but no call made, so ChangePassword or ChangeLoginName
  // can run with or without a CheckLogin first.
  TSMSWebAuth Account(const std::string& name, const std::string& password) {
    TWebAuthOptions options;
    options.Timeouts = kQuick;
    TSMSWebAuth auth(settings_, options);
    auth.SetLoginName(name);
    auth.SetPassword(password);
    return auth;
  }

  // Defaults to the simulator's demo account.
  TActionAuth Auth(const std::string& name = "demo", const std::string& password = "demo123") const {
    TActionAuth auth;
    auth.LoginName = name;
    auth.Password = password;
    return auth;
  }

  // Gives an empty call when nothing was recorded, so field checks fail by value instead of
  // crashing.
  sim::TReceivedCall LastCall() const {
    auto calls = sim_.Calls();
    return calls.empty() ? sim::TReceivedCall{} : calls.back();
  }

  ProviderSimulator sim_;
  TServerSettings settings_;
};

TEST_F(IdentityTest, LoginAcceptedFillsTheAccount) {
  TWebAuthResult r = Login("demo", "demo123");
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Code, 11);
  EXPECT_EQ(r.Message, "验证成功");
  EXPECT_FALSE(r.NetworkError);
  EXPECT_EQ(r.UserInfo.LoginName, "demo");
  EXPECT_EQ(r.UserInfo.Password, "demo123");
  EXPECT_EQ(r.UserInfo.JID, "demo@quillon.example");
  EXPECT_EQ(r.UserInfo.UserID, "U1001");
  EXPECT_EQ(r.UserInfo.AccountID, "A1001");
  EXPECT_EQ(r.UserInfo.PID, "P1001");
  EXPECT_EQ(r.UserInfo.UserName, "演示用户");
  EXPECT_EQ(r.UserInfo.Module2Account, "sms-account");
  EXPECT_EQ(r.UserInfo.Module2Password, "sms-secret");
  EXPECT_EQ(r.UserInfo.Module22Account, "mms-account");
  EXPECT_EQ(r.UserInfo.Module22Password, "mms-secret");
  EXPECT_EQ(r.UserInfo.Module12, "12");

  // An empty AuthProblem means the simulator found nothing wrong with the request's
  // authentication.
  sim::TReceivedCall call = LastCall();
  EXPECT_EQ(call.Service, "Service_VDS3rd");
  EXPECT_EQ(call.Operation, "GetUserInfo");
  EXPECT_EQ(call.SoapAction, "\"VDS3rd/GetUserInfo\"");
  EXPECT_EQ(call.AuthProblem, "");
}

TEST_F(IdentityTest, LoginRefusalsCarryTheServiceCodes) {
  TSimAccount locked{"locked", "pw", "P2"};
  locked.Locked = true;
  sim_.SetAccount(locked);
  struct Case {
    const char* name;
    const char* password;
    int code;
    const char* message;
  } cases[] = {
      {"demo", "wrong", 13, "密码不正确"},
      {"nobody", "pw", 12, "用户名不存在"},
      {"locked", "pw", 14, "用户名被锁定"},
  };
  // Every refusal comes from an answering service, so NetworkError stays false.
  for (const Case& c : cases) {
    TWebAuthResult r = Login(c.name, c.password);
    EXPECT_FALSE(r.Success) << c.name;
    EXPECT_EQ(r.Code, c.code) << c.name;
    EXPECT_EQ(r.Message, c.message) << c.name;
    EXPECT_FALSE(r.NetworkError) << c.name;
  }

  // A digest made an hour ago is refused like a wrong password.
  TWebAuthOptions stale;
  stale.Timeouts = kQuick;
  // (Hour + 23) % 24 moves the clock back one hour and wraps hour 0 to 23. The simulator names the
  // timestamp as the problem, and the client returns 13.
  stale.Clock = [] {
    TLocalTime t = LocalNow();
    t.Hour = (t.Hour + 23) % 24;
    return t;
  };
  TSMSWebAuth late(settings_, stale);
  late.SetLoginName("demo");
  late.SetPassword("demo123");
  EXPECT_EQ(late.CheckLogin().Code, 13);
  EXPECT_NE(LastCall().AuthProblem.find("timestamp"), std::string::npos) << LastCall().AuthProblem;

  // An unknown code such as 99 gives the network-failure message.
  sim_.SetRule("GetUserInfo", 0, TReplyRule::AnswerCode(99));
  EXPECT_EQ(Login("demo", "demo123").Message, "网络超时，登录失败");
  // A reply without a readable code counts as "no such user".
  sim_.SetRule("GetUserInfo", 0, TReplyRule::BrokenReply());
  TWebAuthResult broken = Login("demo", "demo123");
  EXPECT_EQ(broken.Code, 12);
  EXPECT_EQ(broken.Message, "用户名不存在");
}

// Code 11 comes back, yet without module 12 the login fails. The message is the refusal text, a |
// and the purchase link. That link is built from the same settings and fixed Unix clock, so both
// sides agree.
TEST_F(IdentityTest, LoginWithoutModule12OffersThePurchasePage) {
  TSimAccount account{"basic", "pw", "P3", "basic@quillon.example"};
  account.Modules = {{"2", "s", "x"}};
  sim_.SetAccount(account);
  settings_.QuillonAccount = "https://portal.example/?%s";

  TWebAuthOptions options;
  options.UnixClock = [] { return std::int64_t{1704067200}; };
  TSMSWebAuth auth(settings_, options);
  auth.SetLoginName("basic");
  auth.SetPassword("pw");
  TWebAuthResult r = auth.CheckLogin();
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Code, 11);
  std::string link = TPortalLinks(settings_, options.UnixClock).GetBuyPageURL("basic@quillon.example");
  EXPECT_EQ(r.Message, "您还没有开通此权限，|" + link);
  EXPECT_EQ(r.UserInfo.Module12, "");
}

TEST_F(IdentityTest, NamesWithMarkupTravelEscaped) {
  // Markup characters in the name and password must reach the simulator and come back unchanged.
  sim_.SetAccount({"a&b<c>", "p<w>&", "P4", "x@quillon.example"});
  TWebAuthResult r = Login("a&b<c>", "p<w>&");
  EXPECT_TRUE(r.Success) << r.Message << " " << LastCall().AuthProblem;
  EXPECT_EQ(r.UserInfo.LoginName, "a&b<c>");
}

TEST_F(IdentityTest, UnreachableServiceIsANetworkFailure) {
  // The simulator waits 3 s while the client gives up after 300 ms, so the call ends as a network
  // failure.
  sim_.SetRule("GetUserInfo", 0, TReplyRule::Wait(3s));
  TWebAuthResult slow = TSMSWebAuth::CheckLogin(settings_, "demo", "demo123", {300ms, 300ms});
  EXPECT_TRUE(slow.NetworkError);
  EXPECT_EQ(slow.Message, "网络超时，登录失败");

  sim_.ClearRules();
  sim_.Stop();
  TWebAuthResult down = Login("demo", "demo123");
  EXPECT_FALSE(down.Success);
  EXPECT_TRUE(down.NetworkError);
  EXPECT_EQ(down.Message, "网络超时，登录失败");

  // Against a stopped simulator a password change also sets NetworkError, with an empty message.
  TSMSWebAuth change = Account("demo", "demo123");
  change.SetNewPassword("new");
  TWebAuthResult changed = change.ChangePassword();
  EXPECT_TRUE(changed.NetworkError);
  EXPECT_EQ(changed.Message, "");
}

TEST_F(IdentityTest, PasswordChangeKeepsTheModuleAccounts) {
  TSMSWebAuth auth = Account("demo", "demo123");
  ASSERT_TRUE(auth.CheckLogin().Success);
  auth.SetNewPassword("n<e>w&1");
  TWebAuthResult r = auth.ChangePassword();
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Code, 11);
  EXPECT_EQ(r.Message, "修改成功");
  EXPECT_EQ(LastCall().SoapAction, "\"VDS3rd/UpdatePassword\"");
  EXPECT_EQ(sim_.Account("demo")->Password, "n<e>w&1");

  // After the change UserInfo keeps the module accounts and JID from the login and replaces only
  // the password.
  const TUserInfo& u = auth.UserInfo();
  EXPECT_EQ(u.Password, "n<e>w&1");
  EXPECT_EQ(u.Module2Password, "sms-secret");
  EXPECT_EQ(u.Module22Account, "mms-account");
  EXPECT_EQ(u.JID, "demo@quillon.example");

  // The old password is now refused with 13.
  EXPECT_EQ(Login("demo", "demo123").Code, 13);
  EXPECT_TRUE(Login("demo", "n<e>w&1").Success);
}

TEST_F(IdentityTest, PasswordChangeRefusals) {
  TSMSWebAuth wrong = Account("demo", "not-it");
  wrong.SetNewPassword("x");
  TWebAuthResult r = wrong.ChangePassword();
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Code, 13);
  EXPECT_EQ(r.Message, "对不起,此用户已存在");
  EXPECT_EQ(sim_.Account("demo")->Password, "demo123");

  // Codes 9, 10 and 12 share one message, and 30 gets the login-failure text. Each case uses a
  // fresh client without CheckLogin, so its UserInfo password stays empty.
  struct Case {
    int code;
    const char* message;
  } cases[] = {{9, "对不起,网络超时,修改失败"},
               {10, "对不起,网络超时,修改失败"},
               {12, "对不起,网络超时,修改失败"},
               {13, "对不起,此用户已存在"},
               {30, "网络超时，登录失败"}};
  for (const Case& c : cases) {
    sim_.SetRule("UpdatePassword", 0, TReplyRule::AnswerCode(c.code));
    TSMSWebAuth auth = Account("demo", "demo123");
    auth.SetNewPassword("x");
    TWebAuthResult refused = auth.ChangePassword();
    EXPECT_FALSE(refused.Success) << c.code;
    EXPECT_EQ(refused.Code, c.code);
    EXPECT_EQ(refused.Message, c.message);
    EXPECT_EQ(auth.UserInfo().Password, "");
  }
}

TEST_F(IdentityTest, LoginNameChange) {
  sim_.SetAccount({"taken", "pw", "P5"});
  TSMSWebAuth auth = Account("demo", "demo123");
  ASSERT_TRUE(auth.CheckLogin().Success);
  auth.SetNewLoginName("taken");
  TWebAuthResult r = auth.ChangeLoginName();
  // A taken name is refused with 21.
  EXPECT_EQ(r.Code, 21);
  EXPECT_EQ(r.Message, "此友好登录名已存在,请重新输入!");

  auth.SetNewLoginName("新名字");
  r = auth.ChangeLoginName();
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Message, "修改友好登录名成功");
  // Only the login name changes; the module accounts stay.
  EXPECT_EQ(auth.UserInfo().LoginName, "新名字");
  EXPECT_EQ(auth.UserInfo().Module2Account, "sms-account");
  EXPECT_TRUE(sim_.Account("新名字"));

  sim_.SetRule("UpdateLoginName", 0, TReplyRule::AnswerCode(10));
  auth.SetNewLoginName("other");
  EXPECT_EQ(auth.ChangeLoginName().Message, "网络超时,修改友好登录名失败,请稍后重试!");
}

TEST_F(IdentityTest, BalancesOfTheSMSAndMMSModules) {
  TSimAccount account = *sim_.Account("demo");
  account.Modules = {{"2", "s", "x", "0", 12345678.5}, {"22", "m", "y", "1", 5}};
  sim_.SetAccount(account);
  TUserBalance b;
  // The module list travels inside _strInfo as ModuleZUr.
  ASSERT_TRUE(QueryBalance(settings_, Auth(), "2,22", b, kQuick));
  EXPECT_EQ(b.SMSBalanceType, "0");
  EXPECT_DOUBLE_EQ(b.SMSBalance, 12345678.5);
  EXPECT_EQ(b.MMSBalanceType, "1");
  EXPECT_DOUBLE_EQ(b.MMSBalance, 5);
  EXPECT_EQ(LastCall().Params["_strInfo"], "<UserData><ModuleZUr>2,22</ModuleZUr></UserData>");

  account.Modules = {{"2", "s", "x", "1", 3}};
  sim_.SetAccount(account);
  TUserBalance only_sms;
  ASSERT_TRUE(QueryBalance(settings_, Auth(), "2,22", only_sms, kQuick));
  EXPECT_EQ(only_sms.MMSBalanceType, "2");  // not opened

  TUserBalance refused;
  // A wrong password and a SOAP fault both make QueryBalance return false.
  EXPECT_FALSE(QueryBalance(settings_, Auth("demo", "wrong"), "2,22", refused, kQuick));
  sim_.SetRule("GetUserBalanceEx", 0, TReplyRule::Fault());
  EXPECT_FALSE(QueryBalance(settings_, Auth(), "2,22", refused, kQuick));
}

TEST_F(IdentityTest, SendBalanceCheck) {
  TSimAccount account = *sim_.Account("demo");
  // With 100 as module 2's sixth value, a count of 100 passes and 101 fails; module 22 with 0
  // there fails already at 1.
  account.Modules = {{"2", "s", "x", "0", 10, 100}, {"22", "m", "y", "0", 10, 0}, {"12"}};
  sim_.SetAccount(account);
  struct Case {
    const char* module;
    std::int64_t count;
    bool passed;
    const char* message;
  } cases[] = {
      {"2", 100, true, ""},
      {"2", 101, false, "对不起,您的发送金额超过了帐户余额!"},
      {"22", 1, false, "您的余额不足,请及时充值,谢谢!"},
      {"12", 100000, true, ""},  // no credit test for other modules
  };
  for (const Case& c : cases) {
    TBalanceCheck check = CheckSendBalance(settings_, Auth(), c.module, c.count, kQuick);
    EXPECT_EQ(check.Passed, c.passed) << c.module << " " << c.count;
    EXPECT_EQ(check.Message, c.message) << c.module << " " << c.count;
  }
  // The last check sent only ModuleID 12.
  EXPECT_EQ(LastCall().Params["_strInfo"], "<UserData><ModuleID>12</ModuleID></UserData>");

  // Reply code 10 and a stopped simulator both fail with the same retry message.
  sim_.SetRule("ModuleAuth", 0, TReplyRule::AnswerCode(10));
  EXPECT_EQ(CheckSendBalance(settings_, Auth(), "2", 1, kQuick).Message, "网络问题，请稍候重发！");
  sim_.ClearRules();
  sim_.Stop();
  TBalanceCheck down = CheckSendBalance(settings_, Auth(), "2", 1, kQuick);
  EXPECT_FALSE(down.Passed);
  EXPECT_EQ(down.Message, "网络问题，请稍候重发！");
}

TEST_F(IdentityTest, LoginLogIsRecorded) {
  T3GInfo login;
  login.LoginName = "demo";
  login.PID = "P1001";
  login.UserName = "演示用户";
  login.ClientVersion = "1.0.0";
  login.HostName = "desk<1>";
  // The markup in the host name must arrive exactly as BuildLoginLogXML encodes it; a stopped
  // simulator makes SendLoginLog return false.
  EXPECT_TRUE(SendLoginLog(settings_, login, kQuick));
  sim::TReceivedCall call = LastCall();
  EXPECT_EQ(call.Operation, "LoginLog");
  EXPECT_EQ(call.AuthProblem, "");
  EXPECT_EQ(call.ActionXML, BuildLoginLogXML(login, settings_.AccessCode));
  sim_.Stop();
  EXPECT_FALSE(SendLoginLog(settings_, login, kQuick));
}

std::string ReadLog() { return testing_support::ReadErrorLogFile(); }

TEST_F(IdentityTest, TracedLoginReplyHidesEveryPassword) {
  // The marker file turns tracing on only for the login between its creation and removal. The log
  // is deleted first, so each round reads just that login's trace.
  const std::string marker = ProgramDir() + "yb.db";
  // CDATA first: the log learns the secrets at the first login.
  for (bool cdata : {true, false}) {
    SCOPED_TRACE(cdata ? "module passwords in CDATA sections" : "module passwords as text");
    TSimAccount account = *sim_.Account("demo");
    for (TSimModule& module : account.Modules) module.PasswordInCData = cdata;
    sim_.SetAccount(account);
    fs::remove(ProgramDir() + "Error.Log");
    std::ofstream(marker).put('\n');
    const TWebAuthResult login = Login("demo", "demo123");
    fs::remove(marker);
    ASSERT_TRUE(login.Success);
    EXPECT_EQ(login.UserInfo.Module2Password, "sms-secret");
    std::string log = ReadLog();
    EXPECT_NE(log.find("【用户登录-返回】\r\n<UserData><ReturnCode>11</ReturnCode>"), std::string::npos) << log;
    // The module passwords appear masked as *** in either form, and neither they nor the login
    // password appear anywhere in the log.
    EXPECT_NE(log.find("<ModulePassword>***</ModulePassword>"), std::string::npos) << log;
    EXPECT_EQ(log.find("sms-secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("mms-secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("demo123"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace quillon
