// The MMS page's send: its checks in their order, the question, the job
// for the agent and what the agent's answers do to the page.
#include <exception>
#include <utility>

#include "core/config/numbers.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/send/submit_state.h"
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
    } else {
      check.Smil = frames.BuildSMIL();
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

TMMSSendInfo MmsSendInfo(TMmsSendForm form) {
  TMMSSendInfo job;
  job.Subject = std::string(Trim(form.Title));
  job.ScheduleDate = std::move(form.Schedule);
  job.MsgID = NewGuidHex();
  job.RevMobile = std::string(Trim(form.Numbers));
  job.NumberCount = static_cast<std::int32_t>(LineCount(job.RevMobile));
  job.Smil = std::move(form.Smil);
  job.Files = std::move(form.Parts);
  return job;
}

int TKZMMSSendController::SizeLimitKB() const {
  return services_.Send.Login ? services_.Send.Login().MMSMaxLength : T3GInfo{}.MMSMaxLength;
}

void TKZMMSSendController::SendWarn(const std::string& text) {
  if (services_.Warn) services_.Warn(text);
}

void TKZMMSSendController::Refuse() {
  info_.clear();
  // The view takes edits again (its refresh comes with the hold's).
  hold_.Refuse();
}

void TKZMMSSendController::Send(bool timed) {
  if (busy_) return;
  const TMmsSendServices& s = services_.Send;
  // Every check from here on reads the held form, and the job is built from
  // it: an edit, or material brought in while the provider checks, cannot
  // slip into the send unchecked.
  if (!hold_.Begin({std::string(Trim(s.ListText ? s.ListText() : std::string())), title_, {}, {}, {}})) return;
  TMmsSendForm& form = hold_.Checked();
  auto refuse = [this](const std::string& text) {
    Refuse();
    SendWarn(text);
  };
  if (s.MmsSending && s.MmsSending()) return refuse(kMmsSendingText);
  const T3GInfo login = s.Login ? s.Login() : T3GInfo{};
  const TServerSettings settings = s.Settings ? s.Settings() : TServerSettings{};
  if (!login.MMSService) return refuse(kServiceStoppedText);
  if (Trim(login.Module22Account).empty()) return refuse(NoRightText(settings));
  if (form.Numbers.empty()) return refuse(kMmsAddNumbersText);
  TMmsContentCheck content = CheckMmsContent(frames_, form.Title, login.MMSMaxLength);
  if (!content.Refusal.empty()) {
    refuse(content.Refusal);
    if (content.FocusTitle && s.FocusTitle) s.FocusTitle();
    return;
  }
  form.Parts = std::move(content.Parts.Files);
  form.Smil = std::move(content.Smil);

  if (timed) {
    const std::optional<std::string> chosen = s.ChooseSchedule ? s.ChooseSchedule() : std::nullopt;
    if (!chosen) return Refuse();
    if (*chosen < FormatDateTime(s.Clock())) return refuse(kSchedulePastText);
    form.Schedule = *chosen;
  }

  std::string kept, message;
  if (!FilterMobileNumbers(form.Numbers, kept, message, settings.MMSSectName, TOperatorPrefixes::FromLogin(login))) {
    std::string text = kBadNumbersText;
    const std::string support = OperatorSupportText(settings.MMSSectName);
    if (!support.empty()) text += "\r\n(注：" + support + "！)";
    return refuse(text);
  }

  const long long count = LineCount(form.Numbers);
  const bool dedup = s.AutoSame && s.AutoSame();
  if (dedup) {
    std::string said, unique;
    RemoveDuplicateNumbers(form.Numbers, said, unique);
    form.Numbers = std::move(unique);
    if (s.SetListText) s.SetListText(form.Numbers);
  }
  const long long count2 = LineCount(form.Numbers);
  if (count2 == 0) return refuse(kMmsAddNumbersText);

  std::string question = MmsSendQuestion(dedup, count, count2, form.Schedule);
  std::function<TBalanceCheck(std::stop_token)> work = [check = s.CheckBalance, count2](std::stop_token stop) {
    return check ? check(stop, count2) : TBalanceCheck{true, {}};
  };
  checks_.Run<TBalanceCheck>(kMmsBalanceCheckingText, std::move(work),
                             [this, refuse, question = std::move(question)](TBalanceCheck balance) mutable {
                               if (!balance.Passed) return refuse(balance.Message);
                               CheckBlacklistThen(std::move(question));
                             });
}

void TKZMMSSendController::CheckBlacklistThen(std::string question) {
  std::vector<std::string> numbers;
  ForEachLine(hold_.Checked().Numbers, [&](std::string_view line) { numbers.emplace_back(Trim(line)); });
  std::function<TBlacklistAnswer(std::stop_token)> work = [check = services_.Send.CheckBlacklist,
                                                           numbers = std::move(numbers)](std::stop_token stop) {
    return check ? check(stop, numbers) : TBlacklistAnswer{true, {}, {}};
  };
  checks_.Run<TBlacklistAnswer>(
      kMmsBlackCheckingText, std::move(work), [this, question = std::move(question)](TBlacklistAnswer answer) {
        if (!answer.Passed) {
          Refuse();
          return SendWarn(answer.BlackNumbers.empty() ? answer.Message : std::string(kMmsBlacklistedText));
        }
        const TMmsSendServices& s = services_.Send;
        if (!s.AskSend || !s.AskSend(question)) return Refuse();
        Submit();
      });
}

void TKZMMSSendController::Submit() {
  const TMmsSendServices& s = services_.Send;
  if (music_ != TMusicState::None) {
    if (services_.Player) services_.Player->Stop();
    music_ = TMusicState::Paused;
  }
  // The job takes its own copy of what was checked; the navigation stays
  // off until the agent's end or failure.
  TMmsSendForm form = hold_.Submit();
  agent_.reset();
  agent_ = s.NewAgent ? s.NewAgent() : nullptr;
  if (!agent_) {
    info_.clear();
    return EndSend();
  }
  agent_->SetRecordID("0");
  agent_->Owner = alive_;
  agent_->Job = MmsSendInfo(std::move(form));
  agent_->SetOnSent([this](TMMSAgent&, const std::string&, long long, long long progress) { OnAgentSent(progress); });
  agent_->SetOnFinish([this](TMMSAgent&) { OnAgentFinish(); });
  agent_->SetOnFail([this](TMMSAgent& agent, const std::string& message, long long) {
    // A second "立即发送" sends what the provider did not take, and nothing
    // it has or may have again.
    if (services_.Send.SetListText) services_.Send.SetListText(agent.NotTaken());
    OnAgentFail(message);
  });
  info_ = kMmsSendingInfoText;
  send_position_ = 0;
  send_maximum_ = agent_->Job.NumberCount;
  if (s.SetSending) s.SetSending(true);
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
  if (s.SetHistoryChanged) s.SetHistoryChanged();
  // A new message and an empty list; the message took no edits meanwhile.
  Reset();
  AddFrame();
  if (s.SetListText) s.SetListText({});
  info_ = kMmsSubmittedInfoText;
  Changed();
  if (services_.Inform) services_.Inform(kMmsSubmittedText);
  if (s.RefreshBalance) s.RefreshBalance();
  EndSend();
}

void TKZMMSSendController::OnAgentFail(const std::string& message) {
  const TMmsSendServices& s = services_.Send;
  if (s.SetSending) s.SetSending(false);
  // Nothing is retried: the message, and the numbers not taken, stay for
  // another try.
  if (agent_) agent_->Stop();
  info_.clear();
  Changed();
  // A batch that got no answer is no failure the user may simply repeat:
  // the provider may have it.
  const long long uncertain = agent_ ? agent_->Uncertain() : 0;
  SendWarn(uncertain > 0 ? UncertainSendText(uncertain)
                         : std::string(kMmsFailedText) + "\r\n(" + message + ")");
  if (s.RefreshBalance) s.RefreshBalance();
  EndSend();
}

void TKZMMSSendController::EndSend() {
  // Last, so that a hand-off or a module switch that waited for the send
  // finds the page as the send's end left it; the progress shows until then.
  hold_.Ended();
  send_position_ = send_maximum_ = 0;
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
  const bool off = send_holds_navigation_ || worksheet_loading_;
  if (off == navigation_off_) return;
  navigation_off_ = off;
  if (services_.Send.SetNavigationEnabled) services_.Send.SetNavigationEnabled(!off);
}

}  // namespace quillon
