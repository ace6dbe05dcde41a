#include "pages/agent_failure.h"

#include <utility>

#include "core/ui/msg_box_kinds.h"

namespace quillon {

std::string AgentSendSummary(long long total, long long succeeded, long long failed) {
  return "号码总数:" + std::to_string(total) + ", 成功:" + std::to_string(succeeded) + ", 失败:" + std::to_string(failed);
}

std::string AgentFailureServerText(std::string_view message) {
  const std::size_t slash = message.find('\\');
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
  return {{}, "任务结束时间:" + FormatDateTime(end), {}, AgentSendSummary(total, succeeded, failed), kAgentLogRule, {}};
}

std::vector<std::string> AgentSendStopLines(std::string_view message, const std::string& reason,
                                            const std::string& advice, long long total, long long succeeded) {
  return {AgentFailureServerText(message),
          {},
          reason,
          advice,
          kAgentLogRule,
          AgentSendSummary(total, succeeded, total - succeeded)};
}

TAgentFailureDialog::TAgentFailureDialog(Dispatcher& dispatcher, Hooks hooks, Texts texts)
    : hooks_(std::move(hooks)), texts_(std::move(texts)), checks_(dispatcher, {}) {}

void TAgentFailureDialog::Stop(std::function<void()>& stop) {
  counter_ = 0;
  if (stop) stop();
}

void TAgentFailureDialog::OnFail(TSMSAppagent& agent, std::function<void()> stop) {
  // The agent waits for the decision before its next try.
  agent.Pause();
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
  TSMSAppagent* held = &agent;
  checks_.Run<bool>({}, [ping = hooks_.Ping](std::stop_token stop) { return ping && ping(stop); },
                    [this, held, stop = std::move(stop)](bool reached) mutable {
                      if (reached) return Stop(stop);
                      ++counter_;
                      if (hooks_.Log) {
                        hooks_.Log(texts_.Retrying);
                        hooks_.Log(texts_.Rule);
                      }
                      held->Resume();
                    });
}

}  // namespace quillon
