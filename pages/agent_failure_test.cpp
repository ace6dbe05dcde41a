// What the agent pages share at a failure: the lines a stopped send logs,
// and the dialogue's answer to a failure that ended the run.
#include "pages/agent_failure.h"

#include <gtest/gtest.h>


#include "core/send/submit_state.h"
#include "core/ui/dispatcher.h"
#include "personal_fixture.h"
#include "send_test_support.h"

namespace quillon {
namespace {

// The summary and the stop lines with and without uncertain numbers: they
// are counted apart from the failed ones, and a run that ended because of
// them says so in place of a code's text.
TEST(AgentFailureLines, UncertainNumbersAreCountedApart) {
  EXPECT_EQ(AgentSendSummary(5, 2, 3), "号码总数:5, 成功:2, 失败:3");
  EXPECT_EQ(AgentSendSummary(5, 2, 1, 2), "号码总数:5, 成功:2, 失败:1, 结果不确定:2");
  const struct {
    const char* what;
    std::string message;
    long long uncertain;
    std::vector<std::string> lines;
  } cases[] = {
      {"a refusal", "202\\13800000002  ===  发送失败", 0,
       {"13800000002  ===  发送失败", "", "拒绝", "稍后重发", kAgentLogRule, "号码总数:5, 成功:1, 失败:4"}},
      {"a step without an answer", UncertainSendText(1), 1,
       {"", "", UncertainSendText(1), "稍后重发", kAgentLogRule, "号码总数:5, 成功:1, 失败:3, 结果不确定:1"}},
      {"a refusal after pages of the step were taken", "202\\13800000002  ===  发送失败", 1,
       {"13800000002  ===  发送失败", "", "拒绝", UncertainSendText(1), "稍后重发", kAgentLogRule,
        "号码总数:5, 成功:1, 失败:3, 结果不确定:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AgentSendStopLines(c.message, "拒绝", "稍后重发", 5, 1, c.uncertain), c.lines);
  }
}

// A failure that ended the run (the agent no longer sends: a final
// refusal, an uncertain step, a start that failed) stops the page's send at
// once: no ping, no retry that no worker would take. So does a run that
// ended while the ping was under way.
TEST(AgentFailureDialog, AnEndedRunStopsAtOnce) {
  testing::UserFolder folder;
  QueueDispatcher window;
  int pings = 0;
  std::vector<std::string> log;
  std::function<void()> during_ping;
  TAgentFailureDialog dialog(window, {[&](std::stop_token) {
                                        ++pings;
                                        if (during_ping) window.Post(during_ping);
                                        return false;
                                      },
                                      [](const std::string&, int, int) { return 1; },
                                      [&](const std::string& line) { log.push_back(line); }});

  TSMSAppagent ended(TSendEnv{}, window);
  bool stopped = false;
  dialog.OnFail(ended, [&] { stopped = true; });
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(dialog.Deciding());
  window.RunPending();
  EXPECT_EQ(pings, 0);
  EXPECT_TRUE(log.empty());

  // A run under way whose worker waits in its first submission; the page
  // stops it while the ping runs.
  T3GInfo login;
  login.UserDir = folder.dir();
  TSendEnv env = MakeSendEnv(login, TServerSettings{});
  env.BindService = testing::HeldService;
  TSMSAppagent running(env, window);
  running.SetLogFile(folder.dir() + "sms/running.lst");
  running.SetRecordID("1");
  running.Task.SendList.emplace_back().Numbers = "13800000001";
  ASSERT_TRUE(running.Start());
  during_ping = [&] { running.Stop(); };
  stopped = false;
  dialog.OnFail(running, [&] { stopped = true; });
  ASSERT_TRUE(window.RunUntil([&] { return !dialog.Deciding(); }));
  EXPECT_EQ(pings, 1);
  EXPECT_TRUE(stopped) << "resumed a run that had ended";
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(dialog.Counter(), 0);
}

}  // namespace
}  // namespace quillon
