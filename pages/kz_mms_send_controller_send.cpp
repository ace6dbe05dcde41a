// The MMS page's send: its checks in their order, the question, the job
// for the agent and what the agent's answers do to the page.
#include <exception>
#include <utility>

#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "pages/kz_mms_send_controller.h"
#include "pages/sms_send_controller.h"

namespace quillon {
namespace {

long long LineCount(std::string_view text) {
  long long n = 0;
  ForEachLine(text, [&n](std::string_view) { ++n; });
  return n;
}

}  // namespace

TMmsContentCheck CheckMmsContent(const TFrameList& frames, std::string_view title, int limit_kb) {
  TMmsContentCheck check;
  if (Trim(title).empty()) {
    check.Refusal = kMmsEnterTitleText;
    check.FocusTitle = true;
    return check;
  }
  if (frames.Count() == 0 || (frames.Count() == 1 && frames.GetFrame(0)->IsEmpty())) {
    check.Refusal = kMmsAddElementsText;
    return check;
  }
  try {
    // Read now, so that a ring tone whose file went is found before the
    // question rather than by the agent.
    check.Parts = frames.BuildFileInfo();
    if (!check.Parts.Error.empty()) {
      check.Refusal = kMmsPartsUnreadableText;
      return check;
    }
    const std::int64_t size = frames.GetTotalSize();
    if (size <= 0) {
      check.Refusal = kMmsNoContentText;
    } else if (size > static_cast<std::int64_t>(limit_kb) * 1024) {
      check.Refusal = kMmsTooLargeText;
    }
  } catch (const std::exception&) {
    check.Refusal = kMmsPartsUnreadableText;
  }
  return check;
}

std::string MmsSendQuestion(bool dedup, long long count, long long count2, std::string_view schedule) {
  const std::string n = std::to_string(count);
  std::string text;
  if (!dedup) {
    text = "一共提交" + n + "个号码。您确认对发送列表中的联系人进行彩信发送？";
  } else if (count == count2) {
    text = "一共提交" + n + "个号码，没有重复号码。您确认对发送列表中的联系人进行彩信发送？";
  } else {
    text = "一共提交" + n + "个号码，过滤掉" + std::to_string(count - count2) + "个重复号码，实际提交" +
           std::to_string(count2) + "个号码。\r\n您确认对发送列表中的联系人进行彩信发送？";
  }
  if (!schedule.empty()) text += "\r\n定时发送时间：" + std::string(schedule);
  return text;
}

TMMSSendInfo MmsSendInfo(const TFrameList& frames, std::string_view title, std::string_view schedule,
                         std::string_view numbers, ArrMMSFileInfo files) {
  TMMSSendInfo job;
  job.Subject = std::string(Trim(title));
  job.ScheduleDate = std::string(schedule);
  job.MsgID = NewGuidHex();
  job.RevMobile = std::string(Trim(numbers));
  job.NumberCount = static_cast<std::int32_t>(LineCount(job.RevMobile));
  job.Smil = frames.BuildSMIL();
  job.Files = std::move(files);
  return job;
}

int TKZMMSSendController::SizeLimitKB() const {
  return services_.Send.Login ? services_.Send.Login().MMSMaxLength : T3GInfo{}.MMSMaxLength;
}

void TKZMMSSendController::SendWarn(const std::string& text) {
  if (services_.Warn) services_.Warn(text);
}

void TKZMMSSendController::Send(bool timed) {
  if (busy_ || send_state_ != TMmsSendState::Idle) return;
  const TMmsSendServices& s = services_.Send;
  if (s.MmsSending && s.MmsSending()) return SendWarn(kMmsSendingText);
  const T3GInfo login = s.Login ? s.Login() : T3GInfo{};
  const TServerSettings settings = s.Settings ? s.Settings() : TServerSettings{};
  if (!login.MMSService) return SendWarn(kServiceStoppedText);
  if (Trim(login.Module22Account).empty()) return SendWarn(NoRightText(settings));
  std::string list(Trim(s.ListText ? s.ListText() : std::string()));
  if (list.empty()) return SendWarn(kMmsAddNumbersText);
  TMmsContentCheck content = CheckMmsContent(frames_, title_, login.MMSMaxLength);
  if (!content.Refusal.empty()) {
    SendWarn(content.Refusal);
    if (content.FocusTitle && s.FocusTitle) s.FocusTitle();
    return;
  }

  std::string schedule;
  if (timed) {
    const std::optional<std::string> chosen = s.ChooseSchedule ? s.ChooseSchedule() : std::nullopt;
    if (!chosen) return;
    if (*chosen < FormatDateTime(s.Clock())) return SendWarn(kSchedulePastText);
    schedule = *chosen;
  }

  std::string kept, message;
  if (!FilterMobileNumbers(list, kept, message, settings.MMSSectName, TOperatorPrefixes::FromLogin(login))) {
    std::string text = kBadNumbersText;
    const std::string support = OperatorSupportText(settings.MMSSectName);
    if (!support.empty()) text += "\r\n(注：" + support + "！)";
    return SendWarn(text);
  }

  const long long count = LineCount(list);
  const bool dedup = s.AutoSame && s.AutoSame();
  if (dedup) {
    std::string said, unique;
    RemoveDuplicateNumbers(list, said, unique);
    list = std::move(unique);
    if (s.SetListText) s.SetListText(list);
  }
  const long long count2 = LineCount(list);
  if (count2 == 0) return SendWarn(kMmsAddNumbersText);

  // The provider's checks: the page takes no edits until they answer, so
  // that what goes out is what was checked.
  send_state_ = TMmsSendState::Checking;
  UpdateNavigation();
  Changed();
  std::string question = MmsSendQuestion(dedup, count, count2, schedule);
  std::function<TBalanceCheck(std::stop_token)> work = [check = s.CheckBalance, count2](std::stop_token stop) {
    return check ? check(stop, count2) : TBalanceCheck{true, {}};
  };
  checks_.Run<TBalanceCheck>(
      kMmsBalanceCheckingText, std::move(work),
      [this, list = std::move(list), question = std::move(question), schedule = std::move(schedule),
       files = std::move(content.Parts.Files)](TBalanceCheck balance) mutable {
        if (!balance.Passed) {
          EndSend();
          return SendWarn(balance.Message);
        }
        CheckBlacklistThen(std::move(list), std::move(question), std::move(schedule), std::move(files));
      });
}

void TKZMMSSendController::CheckBlacklistThen(std::string list, std::string question, std::string schedule,
                                              ArrMMSFileInfo files) {
  std::vector<std::string> numbers;
  ForEachLine(list, [&](std::string_view line) { numbers.emplace_back(Trim(line)); });
  std::function<TBlacklistAnswer(std::stop_token)> work = [check = services_.Send.CheckBlacklist,
                                                           numbers = std::move(numbers)](std::stop_token stop) {
    return check ? check(stop, numbers) : TBlacklistAnswer{true, {}, {}};
  };
  checks_.Run<TBlacklistAnswer>(
      kMmsBlackCheckingText, std::move(work),
      [this, list = std::move(list), question = std::move(question), schedule = std::move(schedule),
       files = std::move(files)](TBlacklistAnswer answer) mutable {
        if (!answer.Passed) {
          EndSend();
          return SendWarn(answer.BlackNumbers.empty() ? answer.Message : std::string(kMmsBlacklistedText));
        }
        const TMmsSendServices& s = services_.Send;
        if (!s.AskSend || !s.AskSend(question)) return EndSend();
        Submit(list, schedule, std::move(files));
      });
}

void TKZMMSSendController::Submit(const std::string& list, const std::string& schedule, ArrMMSFileInfo files) {
  const TMmsSendServices& s = services_.Send;
  if (music_ != TMusicState::None) {
    if (services_.Player) services_.Player->Stop();
    music_ = TMusicState::Paused;
  }
  agent_.reset();
  agent_ = s.NewAgent ? s.NewAgent() : nullptr;
  if (!agent_) return EndSend();
  agent_->SetRecordID("0");
  agent_->Owner = alive_;
  agent_->Job = MmsSendInfo(frames_, title_, schedule, list, std::move(files));
  agent_->SetOnSent([this](TMMSAgent&, const std::string&, long long, long long progress) { OnAgentSent(progress); });
  agent_->SetOnFinish([this](TMMSAgent&) { OnAgentFinish(); });
  agent_->SetOnFail([this](TMMSAgent&, const std::string& message, long long) { OnAgentFail(message); });
  send_state_ = TMmsSendState::Sending;
  info_ = kMmsSendingInfoText;
  send_position_ = 0;
  send_maximum_ = agent_->Job.NumberCount;
  if (s.SetSending) s.SetSending(true);
  UpdateNavigation();
  Changed();
  // A start that fails tells OnFail why.
  agent_->Send();
}

void TKZMMSSendController::OnAgentSent(long long progress) {
  send_position_ = std::max(progress, 0LL);
  Changed();
}

void TKZMMSSendController::OnAgentFinish() {
  const TMmsSendServices& s = services_.Send;
  if (s.SetSending) s.SetSending(false);
  send_state_ = TMmsSendState::Idle;
  UpdateNavigation();
  if (s.SetHistoryChanged) s.SetHistoryChanged();
  Reset();
  NewFrame();
  if (s.SetListText) s.SetListText({});
  info_ = kMmsSubmittedInfoText;
  send_position_ = send_maximum_ = 0;
  Changed();
  if (services_.Inform) services_.Inform(kMmsSubmittedText);
  if (s.RefreshBalance) s.RefreshBalance();
}

void TKZMMSSendController::OnAgentFail(const std::string& message) {
  const TMmsSendServices& s = services_.Send;
  if (s.SetSending) s.SetSending(false);
  send_state_ = TMmsSendState::Idle;
  UpdateNavigation();
  // Nothing is retried: the list and the message stay for another try.
  if (agent_) agent_->Stop();
  info_.clear();
  send_position_ = send_maximum_ = 0;
  Changed();
  SendWarn(std::string(kMmsFailedText) + "\r\n(" + message + ")");
  if (s.RefreshBalance) s.RefreshBalance();
}

void TKZMMSSendController::EndSend() {
  send_state_ = TMmsSendState::Idle;
  info_.clear();
  UpdateNavigation();
  Changed();
}

void TKZMMSSendController::WorksheetLoading(bool on) {
  worksheet_loading_ = on;
  if (services_.Send.SetExcelImportRunning) services_.Send.SetExcelImportRunning(on);
  UpdateNavigation();
}

void TKZMMSSendController::UpdateNavigation() {
  // Off from a send's first check until it has ended (hand-offs and module
  // switches wait meanwhile), and while a worksheet loads; told only when
  // that changes.
  const bool off = send_state_ != TMmsSendState::Idle || worksheet_loading_;
  if (off == navigation_off_) return;
  navigation_off_ = off;
  if (services_.Send.SetNavigationEnabled) services_.Send.SetNavigationEnabled(!off);
}

}  // namespace quillon
