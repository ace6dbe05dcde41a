/*
 * Checks the login-state merge and the close decision against fixed cases: which result fields
 * win, which defaults fill in, and which close kind and text each mix of running import, running
 * send and command-line start gives.
 */
#include "app/start_up.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace quillon {
namespace {

TEST(CompleteLoginState, NonEmptyResultsReplaceTheirSlotsAndDefaultsFillTheRest) {
  T3GInfo login;
  login.NoCommandLine = 1;
  login.LoginName = "demo";
  login.Password = "typed";
  login.JID = "u1";
  login.Module2Account = "old";
  login.UnicomPrefixes = "130";

  TLoginResults results;
  results.JID = "u2@x";
  results.Module2Account = "";  // empty: the slot keeps its value
  results.Module22Password = "m22pw";
  results.UserName = "演示";
  // The program folder already ends in a slash, yet a single slash is expected before Data in the
  // user folder.
  CompleteLoginState(login, &results, "/opt/q/");
  EXPECT_EQ(login.LoginName, "demo");
  EXPECT_EQ(login.Password, "typed");
  EXPECT_EQ(login.JID, "u2@x");
  EXPECT_EQ(login.Module2Account, "old");
  // HasModule2 follows the old account that was kept, not the empty result.
  EXPECT_EQ(login.HasModule2, "Y");
  EXPECT_EQ(login.Module22Password, "m22pw");
  EXPECT_EQ(login.UserName, "演示");
  EXPECT_EQ(login.UserDir, "/opt/q/Data/u2@x/");
  EXPECT_EQ(login.MobilePrefixes, kDefaultMobilePrefixes);
  // A non-empty prefix list set before the call is kept; only the empty ones receive defaults.
  EXPECT_EQ(login.UnicomPrefixes, "130");
  EXPECT_EQ(login.TelecomPrefixes, kDefaultTelecomPrefixes);
  EXPECT_FALSE(login.ClientVersion.empty());

  // A command-line start has no results; the field-4 folder is replaced.
  T3GInfo command_line;
  command_line.JID = "u3";
  command_line.UserDir = "/elsewhere/";
  command_line.HasModule2 = "Y";
  // With no results every slot keeps its value, yet UserDir and HasModule2 are still recomputed
  // from the JID and the empty Module2Account.
  CompleteLoginState(command_line, nullptr, "/opt/q/");
  EXPECT_EQ(command_line.UserDir, "/opt/q/Data/u3/");
  EXPECT_EQ(command_line.HasModule2, "N");
}

TEST(DecideClose, ImportRefusesSendsAskAlwaysPlainCloseAsksOnlyAfterALogin) {
  using Kind = TCloseDecision::Kind;
  struct Case {
    bool import, sending, command_line;
    Kind kind;
    std::string text;
  } cases[] = {
      {true, true, false, Kind::kRefuse, "当前有Excel正在导入，请稍候再退出程序！"},
      {true, false, true, Kind::kRefuse, "当前有Excel正在导入，请稍候再退出程序！"},
      {false, true, false, Kind::kAsk, "当前有短信正在发送中,您确认退出Quillon?"},
      {false, true, true, Kind::kAsk, "当前有短信正在发送中,您确认退出Quillon?"},
      {false, false, false, Kind::kAsk, "您确认退出Quillon?"},
      {false, false, true, Kind::kClose, ""},
  };
  for (const auto& c : cases) {
    const TCloseDecision d = DecideClose(c.import, c.sending, c.command_line);
    // The three flags are streamed so that a failure names its case.
    EXPECT_EQ(d.kind, c.kind) << c.import << c.sending << c.command_line;
    EXPECT_EQ(d.Text, c.text);
  }
}

}  // namespace
}  // namespace quillon
