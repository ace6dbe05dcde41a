/*
 * Builds the log lines an agent page writes when a send starts, ends or stops, and decides what
 * happens when the agent reports a failure. The line builders are pure string functions: a summary
 * with an optional uncertain count, the server text found after a single backslash, and stop lines
 * that combine these with the reasons. TAgentFailureDialog keeps a retry counter. A failure pauses
 * a running agent, then a server ping runs on a worker through checks_, after which the agent is
 * either resumed and counted or stopped. Once the counter reaches kRetriesBeforeQuestion, the user
 * is asked instead.
 */
#include "pages/agent_failure.h"

#include <algorithm>
#include <utility>

#include "core/send/submit_state.h"
#include "core/ui/msg_box_kinds.h"

namespace quillon {

std::string AgentSendSummary(long long total, long long succeeded, long long failed, long long uncertain) {
  std::string line =
      "号码总数:" + std::to_string(total) + ", 成功:" + std::to_string(succeeded) + ", 失败:" + std::to_string(failed);
  // A count of zero or below leaves the part out: (5, 2, 1, 2) ends with ", " plus the label plus
  // ":2", while (5, 2, 3) ends at "失败:3".
  if (uncertain > 0) line += std::string(", ") + kUncertainLabel + ":" + std::to_string(uncertain);
  return line;
}

std::string AgentFailureServerText(std::string_view message) {
  const std::size_t slash = message.find('\\');
  // Only a message with exactly one backslash yields text: "202\\13800000002  ===  发送失败" gives
  // what follows it, while a message with no backslash or two backslashes gives an empty string.
  const bool two_parts = slash != std::string_view::npos && message.find('\\', slash + 1) == std::string_view::npos;
  return two_parts ? std::string(message.substr(slash + 1)) : std::string();
}

std::vector<std::string> AgentSendStartLines(const TLocalTime& start, const std::string& schedule) {
  std::vector<std::string> lines{"任务开始日期:" + FormatDateTime(start)};
  if (!schedule.empty()) lines.push_back("定时时间:=====" + schedule);
  lines.push_back(kAgentLogStartRule);
  return lines;
}

std::vector<std::string> AgentSendEndLines(const TLocalTime& end, long long total, long long succeeded,
                                           long long failed) {
  // The empty strings become blank lines around the end time and the summary.
  return {{}, "任务结束时间:" + FormatDateTime(end), {}, AgentSendSummary(total, succeeded, failed), kAgentLogRule, {}};
}

std::vector<std::string> AgentStopReasons(std::string_view message, const std::string& reason, long long uncertain) {
  // When the message is itself the uncertain-send text, it replaces the reason rather than being
  // logged twice; otherwise both the reason and the uncertain text are listed.
  if (uncertain <= 0) return {reason};
  std::string doubt = UncertainSendText(uncertain);
  if (message == doubt) return {std::move(doubt)};
  return {reason, std::move(doubt)};
}

std::vector<std::string> AgentSendStopLines(std::string_view message, const std::string& reason,
                                            const std::string& advice, long long total, long long succeeded,
                                            long long uncertain) {
  // The count is clamped at zero, so failed = total - succeeded - uncertain: with 5 total, 1
  // succeeded and 1 uncertain, that gives 3. The failed count is clamped as well.
  uncertain = std::max(0LL, uncertain);
  std::vector<std::string> lines{AgentFailureServerText(message), {}};
  for (std::string& line : AgentStopReasons(message, reason, uncertain)) lines.push_back(std::move(line));
  lines.push_back(advice);
  lines.push_back(kAgentLogRule);
  lines.push_back(AgentSendSummary(total, succeeded, std::max(0LL, total - succeeded - uncertain), uncertain));
  return lines;
}

TAgentFailureDialog::TAgentFailureDialog(Dispatcher& dispatcher, Hooks hooks, Texts texts)
    : hooks_(std::move(hooks)), texts_(std::move(texts)), checks_(dispatcher, {}) {}

void TAgentFailureDialog::Stop(std::function<void()>& stop) {
  // The counter is reset so that the next run starts its retries from zero.
  counter_ = 0;
  if (stop) stop();
}

void TAgentFailureDialog::OnFail(TSMSAppagent& agent, std::function<void()> stop) {
  // A run that ended with this failure has no worker to take a retry: one
  // would leave the page sending for ever.
  if (!agent.Sending()) return Stop(stop);
  // The agent waits for the decision before its next try.
  agent.Pause();
  // After enough retries the user decides. Only the first button resends; a missing MsgBox hook
  // counts as a refusal and stops the send.
  if (counter_ >= kRetriesBeforeQuestion) {
    const bool resend =
        hooks_.MsgBox && hooks_.MsgBox(texts_.Question, kMsgPresetResendCancel, kMsgIconQuestion) == kMsgFirstButton;
    if (!resend) return Stop(stop);
    counter_ = 0;
    agent.Resume();
    return;
  }
  if (checks_.Busy()) {
    // A failure reported while the last one is still being decided: the
    // agent is held already and the decision covers both.
    return;
  }
  // The callback reaches the agent through this pointer once the ping has finished.
  TSMSAppagent* held = &agent;
  // The ping runs on the worker with the check's stop token; a missing Ping hook counts as not
  // reached.
  checks_.Run<bool>({}, [ping = hooks_.Ping](std::stop_token stop) { return ping && ping(stop); },
                    [this, held, stop = std::move(stop)](bool reached) mutable {
                      // The run may have ended meanwhile (the page stopped it).
                      if (reached || !held->Sending()) return Stop(stop);
                      // Each retry raises the counter toward the point where the user is asked.
                      ++counter_;
                      if (hooks_.Log) {
                        hooks_.Log(texts_.Retrying);
                        hooks_.Log(texts_.Rule);
                      }
                      held->Resume();
                    });
}

}  // namespace quillon
