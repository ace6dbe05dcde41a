// The pages' answer to a failure the personalised-send agent reports, and
// the lines such a send writes to its page's log. The
// agent is held while the page decides. While the provider's service
// cannot be reached the agent tries again, each retry logged, up to three
// times; then the user is asked whether to go on ("重发") or stop. A
// failure while the service answers is the provider's own answer: the send
// stops at once. So does a failure that ended the run (a refusal no retry
// changes, or a step that got no answer, whose numbers are uncertain). The
// liveness test runs off the window thread.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/send/appagent.h"
#include "core/send/batched_checks.h"
#include "core/services/local_time.h"
#include "core/ui/dispatcher.h"

namespace quillon {

// The rules of an agent send's log: under its opening lines, and after its
// end, its stop and each retry.
inline constexpr const char* kAgentLogStartRule = "====================";
inline constexpr const char* kAgentLogRule = "======================";

// The closing line of an agent send's log: "号码总数:%d, 成功:%d, 失败:%d",
// and ", 结果不确定:%d" when some numbers are uncertain.
std::string AgentSendSummary(long long total, long long succeeded, long long failed, long long uncertain = 0);
// The provider's text of the agent's failure message "code\text"; empty
// when the message has not exactly those two parts.
std::string AgentFailureServerText(std::string_view message);

// The log's opening lines: the start, the schedule when there is one, the
// rule.
std::vector<std::string> AgentSendStartLines(const TLocalTime& start, const std::string& schedule);
// The lines once every number has been sent: the end, the summary, the
// rule.
std::vector<std::string> AgentSendEndLines(const TLocalTime& end, long long total, long long succeeded,
                                           long long failed);
// Why a send stopped, one line each: the page's `reason` for the failure's
// code, then, when the run ended with `uncertain` numbers, UncertainSendText;
// a run that ended because of them (its `message` is that text) says only
// that.
std::vector<std::string> AgentStopReasons(std::string_view message, const std::string& reason, long long uncertain);
// The lines when a failure stops the send: the provider's text of
// `message`, the reasons (AgentStopReasons), the page's `advice`, the rule
// and the summary (what was neither sent nor uncertain counts as failed).
std::vector<std::string> AgentSendStopLines(std::string_view message, const std::string& reason,
                                            const std::string& advice, long long total, long long succeeded,
                                            long long uncertain = 0);

class TAgentFailureDialog {
 public:
  struct Texts {
    std::string Retrying = "短信重发中,请稍后...";
    std::string Rule = kAgentLogRule;
    std::string Question = "网络超时,短信未能完全发送，是否断线重发？\r\n(已经发送过的短信不会再次发送)";
  };
  struct Hooks {
    // Off the window thread: true when the service answers; a stop request
    // on the token (the page is closing) ends the call at once.
    std::function<bool(std::stop_token)> Ping;
    // 1-based button of MsgBox's preset; icons as gui/msg_box.h numbers them.
    std::function<int(const std::string& text, int preset, int icon)> MsgBox;
    // A line of the send log.
    std::function<void(const std::string& line)> Log;
  };
  // Unreachable failures logged before the user is asked.
  static constexpr int kRetriesBeforeQuestion = 3;

  // `dispatcher` brings the liveness test back and outlives the dialogue.
  TAgentFailureDialog(Dispatcher& dispatcher, Hooks hooks) : TAgentFailureDialog(dispatcher, std::move(hooks), Texts()) {}
  TAgentFailureDialog(Dispatcher& dispatcher, Hooks hooks, Texts texts);

  // In the agent's failure callback, on the window thread: holds the agent
  // until decided, then lets it retry or runs `stop`, which stops the agent
  // and ends the page's send. A run that has ended (the agent no longer
  // Sending) has no worker left to retry: `stop` runs at once. The agent
  // outlives the decision (the page that owns both destroys this first).
  void OnFail(TSMSAppagent& agent, std::function<void()> stop);

  // Unreachable failures since the last stop or "重发"; a send starting or
  // ending normally leaves it as it is.
  int Counter() const { return counter_; }
  // The liveness test is under way.
  bool Deciding() const { return checks_.Busy(); }

 private:
  void Stop(std::function<void()>& stop);

  Hooks hooks_;
  Texts texts_;
  int counter_ = 0;
  TOffThreadCheck checks_;
};

}  // namespace quillon
