/*
 * Resends the failed numbers of a history row. RouteResend picks the road: refused when the needed
 * service is stopped or nothing failed; new-table rows and older group records are handed to the
 * status object's resend methods; older personal records (per-number texts) go out through an
 * agent built here. The controller chains asynchronous steps with checks_.Run, each one turning
 * the busy state on, doing its work on a worker with a stop token and continuing on the
 * dispatcher, where it turns busy off and either warns or moves to the next step. The group road
 * counts uncertain numbers, confirms, checks the balance and starts; the agent road reads and
 * takes the record, checks the blacklist, builds a plan, confirms, checks the balance and starts
 * the agent. Shared state: a counted hold on the status object's sending flag, the running flags,
 * the program-wide send lock and a token whose weak copies let late callbacks see that the
 * controller is gone.
 */
#include "app/history/history_resend.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "core/config/error_log.h"
#include "core/config/sms_text.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/user_files.h"
#include "core/send/send_log.h"
#include "core/send/send_status.h"
#include "core/send/submit_state.h"
#include "core/services/local_time.h"
#include "core/ui/msg_box_kinds.h"
#include "pages/cust_birth_controller.h"
#include "pages/sms_send_controller.h"

namespace quillon {
namespace {

// List kinds send one shared text to every number, so the record's content must be present.
bool IsListKind(std::string_view sms_type) { return sms_type == "CustSend" || sms_type == "GroupSend"; }

// The older records whose send-list file holds each number's own text.
bool IsPersonalKind(std::string_view sms_type) {
  return sms_type == "CustExcel" || sms_type == "CustPerson" || sms_type == "CustBirth";
}

bool FileExists(const std::string& path) {
  // An empty path is rejected before the filesystem is asked; the error-code form turns an
  // unreadable path into false instead of an exception.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Keeps trimmed non-empty lines in their original order.
std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> out;
  ForEachLine(text, [&](std::string_view line) {
    line = Trim(line);
    if (!line.empty()) out.emplace_back(line);
  });
  return out;
}

}  // namespace

// ------------------------------------------------------------------ rules

TResendRoute RouteResend(const THistoryRow& row, const T3GInfo& login, int page_length) {
  TResendRoute route;
  const bool wap_push = row.Types == "WapPush";
  // A birthday record goes out as SMS through the agent, as the birthday
  // page's own send does, which needs the SMS service too.
  const bool sms = row.Types == "短信发送" || row.Types == "个性化" || row.Types == "生日短信";
  // A stopped service refuses first, before the failure count is looked at.
  if ((wap_push && login.WapPushService == 0) || (sms && login.SMSService == 0)) {
    route.Road = TResendRoad::kRefused;
    route.Message = kServiceStoppedText;
    return route;
  }
  // A failure count that does not parse counts as zero failures.
  const long long failed = HistoryNumber(row.FailMobiles, 0);
  if (failed <= 0) {
    route.Road = TResendRoad::kRefused;
    route.Message = kResendNoFailuresText;
    return route;
  }
  // The confirmation count is numbers times pages, e.g. 3 failed numbers of a two-page text give 6
  // messages.
  route.Parts = CountContentParts(row.ShowContent, {}, {}, page_length);
  route.Count = failed * route.Parts;
  if (row.SendMark == "New") {
    route.Road = TResendRoad::kGroupNew;
  } else if (row.SendMark == "Old") {
    route.Road = IsPersonalKind(row.SmsType) ? TResendRoad::kPersonal : TResendRoad::kGroupOld;
  }
  return route;
}

// e.g. (6, 0) asks about 6 messages; (6, 2) also says 2 invalid numbers were filtered out.
std::string ResendQuestion(long long messages, long long dropped) {
  if (dropped <= 0) {
    return "一共提交" + std::to_string(messages) + "条短信，您确认对当前未成功的短信进行重新发送？";
  }
  return "一共提交" + std::to_string(messages) + "条短信，过滤出" + std::to_string(dropped) +
         "个不合法号码，您确认对当前未成功的短信进行重新发送？";
}

TResendRecordRead ReadResendRecord(db::Connection& db, const std::string& user_dir, std::string_view id,
                                   std::stop_token stop) {
  // Every refusal leaves Record empty with Refusal set; only a full read sets Record.
  TResendRecordRead read;
  try {
    db::Statement st = db.Prepare("select sms_type, content, Mark, phone_file from v_sms_send where id = ?");
    st.Bind(1, id);
    if (!st.Step()) {
      read.Refusal = kResendLogUnreadableText;
      return read;
    }
    TResendRecord record;
    record.SmsType = st.Text(0);
    // Stored content may be in the older encoding, so it is converted to UTF-8 when needed.
    record.Content = ToUTF8IfNeeded(st.Text(1));
    record.Mark = st.Text(2);
    // One rule for the check and every read: the user's sms folder.
    record.SendList = TUserFiles(user_dir).SendListPath(st.Text(3));
    if (!FileExists(record.SendList)) {
      read.Refusal = kResendLogUnreadableText;
      return read;
    }
    if (IsListKind(record.SmsType) && record.Content.empty()) {
      read.Refusal = kResendNoContentText;
      return read;
    }
    // What a send that died left in its journal is on record, and in the
    // row's counts, before the numbers are read.
    if (FoldSentJournal(record.SendList, id, &db, stop).Outcome == TFoldOutcome::kBusy) {
      read.Refusal = kRecordBusyText;
      return read;
    }
    // The record is taken before its numbers are read, without waiting: a
    // second send of it, here or in another instance of the program, would
    // send the same numbers again.
    std::string refusal;
    record.Journal = TakeSendRecord(record.SendList, id, refusal);
    if (!record.Journal) {
      read.Refusal = refusal;
      return read;
    }
    // Numbers that cannot be read leave both lists empty while the record is still returned; the
    // caller then warns that there are no numbers.
    if (const std::optional<TRecordNumbers> numbers = ReadRecordNumbers(record.SendList)) {
      const auto add = [](std::vector<std::string>& to, std::string_view n) {
        // Blank entries are dropped and the rest trimmed, in the file's order.
        n = Trim(n);
        if (!n.empty()) to.emplace_back(n);
      };
      for (const std::string& n : numbers->NotSent) add(read.Unsent, n);
      for (const TUncertainNumbers& run : numbers->Uncertain) {
        for (const std::string& n : run.Numbers) add(read.Uncertain, n);
      }
    }
    read.Record = std::move(record);
  } catch (const std::exception& e) {
    // Any exception is logged and becomes a general refusal, so the caller always gets a result.
    WriteErrorLog(std::string("历史日志重发: ") + e.what());
    read.Refusal = kResendRecordFailedText;
  }
  return read;
}

TResendPlan BuildResendPlan(const TResendRecord& record, const std::vector<std::string>& numbers,
                            const TOperatorPrefixes& prefixes, int page_length) {
  TResendPlan plan;
  // Only numbers that match an operator prefix of the login survive; e.g. 5 numbers with 1 unknown
  // give Numbers 4 and Dropped 1.
  std::vector<std::string> valid;
  for (const std::string& n : numbers) {
    if (IsMobileOfType(n, kAnyOperator, prefixes)) valid.emplace_back(Trim(n));
  }
  plan.Dropped = static_cast<long long>(numbers.size() - valid.size());
  plan.Numbers = static_cast<long long>(valid.size());
  // With no valid number Messages stays 0, which the caller reports as no valid numbers.
  if (valid.empty()) return plan;
  if (IsListKind(record.SmsType)) {
    plan.Mode = TSendMode::List;
    TSMSSendInfo entry;
    // List mode sends one entry carrying every valid number.
    AppendLinesWithSemicolon(JoinLines(valid), entry.Numbers);
    entry.Content = ReplaceControlChars(record.Content);
    entry.Signature = ReplaceControlChars(record.Mark);
    // The agent sends content and signature together, page by page.
    const auto parts = static_cast<long long>(SplitContent(entry.Content + entry.Signature, {}, {}, page_length).size());
    entry.PartCount = std::to_string(parts);
    // e.g. 4 numbers of a two-page text plus signature make 8 messages.
    plan.Messages = plan.Numbers * parts;
    plan.SendList.push_back(std::move(entry));
    return plan;
  }
  plan.Mode = TSendMode::PerEntry;
  // Each valid number gets its own stored name and text from the send list, and its own page
  // count; Messages is the sum of those pages.
  for (TSendListEntry& stored : ReadSendListEntries(record.SendList, valid)) {
    TSMSSendInfo entry;
    entry.Numbers = std::move(stored.Number);
    entry.CustName = std::string(Trim(stored.Name));
    entry.Content = ReplaceControlChars(Trim(stored.Content));
    const int parts = CountSMS(entry.Content, page_length).parts;
    entry.PartCount = std::to_string(parts);
    plan.Messages += parts;
    plan.SendList.push_back(std::move(entry));
  }
  return plan;
}

// ------------------------------------------------------------------ controller

THistoryResend::THistoryResend(Services services, Dispatcher& dispatcher, THistoryResendView& view)
    : services_(std::move(services)),
      view_(view),
      checks_(dispatcher, {}),
      failure_(dispatcher, TAgentFailureDialog::Hooks{services_.Ping, services_.MsgBox,
                                                      [this](const std::string& line) {
                                                        // Agent failure lines reach the send log only while
                                                        // a personal send runs.
                                                        if (running_) view_.AddSendStatus(line);
                                                      }}) {}

THistoryResend::~THistoryResend() {
  // The agent is aborted and joined before the controller's state goes: its
  // worker never outlives what the callbacks would reach.
  token_.reset();
  if (agent_) agent_->Abort();
  agent_.reset();
  while (sending_held_ > 0) HoldSending(false);
  if (locked_ && services_.SetAgentSendRunning) services_.SetAgentSendRunning(false);
}

T3GInfo THistoryResend::Login() const { return services_.Login ? services_.Login() : T3GInfo{}; }

TServerSettings THistoryResend::Settings() const {
  return services_.Settings ? services_.Settings() : TServerSettings{};
}

void THistoryResend::Warn(const std::string& text) {
  // Without a message-box service warnings are dropped silently.
  if (services_.MsgBox) services_.MsgBox(text, kMsgPresetOk, kMsgIconWarning);
}

int THistoryResend::Ask(const std::string& text) {
  return services_.MsgBox ? services_.MsgBox(text, kMsgPresetOkCancel, kMsgIconQuestion) : 0;
}

bool THistoryResend::AskResendUncertain(long long uncertain) {
  // Without a message box the uncertain numbers are never resent.
  return services_.MsgBox &&
         services_.MsgBox(UncertainResendQuestion(uncertain), kMsgPresetYesNo, kMsgIconQuestion) == kMsgFirstButton;
}

void THistoryResend::Navigation(bool on) {
  if (services_.SetNavigationEnabled) services_.SetNavigationEnabled(on);
}

void THistoryResend::RefreshBalance() {
  if (services_.RefreshBalance) services_.RefreshBalance();
}

void THistoryResend::HoldSending(bool on) {
  // Holds are counted against the one status object fetched by the first hold; each release undoes
  // one, and the last forgets the object. When no status object exists the hold is not counted, so
  // a later release does nothing.
  if (on) {
    // One status object for every hold, even if the program's changed meanwhile.
    if (!held_status_) held_status_ = services_.Status ? services_.Status() : nullptr;
    if (!held_status_) return;
    held_status_->SetSending(true);
    ++sending_held_;
  } else if (sending_held_ > 0) {
    held_status_->SetSending(false);
    if (--sending_held_ == 0) held_status_ = nullptr;
  }
}

void THistoryResend::SetChecking(bool on) {
  // The history buttons are disabled for exactly as long as the view shows busy.
  view_.SetBusy(on);
  view_.SetHistoryButtons(!on);
}

void THistoryResend::Button(const THistoryRow& row) {
  // A second press while a step or send is under way is ignored.
  if (Working()) return;
  // The page length comes from the configured character limit, so route counts match what will be
  // sent.
  const TResendRoute route = RouteResend(row, Login(), PageLengthOf(Settings().CharLimit));
  switch (route.Road) {
    case TResendRoad::kNone:
      return;
    case TResendRoad::kRefused:
      return Warn(route.Message);
    case TResendRoad::kGroupNew:
      return ConfirmResend(route.Count, row.ID, route.Road);
    case TResendRoad::kGroupOld:
      return ResendOldGroup(row, route);
    case TResendRoad::kPersonal:
      return ResendPersonalRecord(row);
  }
}

// ------------------------------------------------------------------ group roads

void THistoryResend::ResendOldGroup(const THistoryRow& row, const TResendRoute& route) {
  // The record's failed count holds its uncertain numbers too: the file
  // tells them apart, before anything is asked.
  SetChecking(true);
  checks_.Run<std::optional<TSendListCounts>>(
      {},
      [path = TUserFiles(services_.UserDir).SendListPath(row.PhoneFile)](std::stop_token) {
        // The file is counted on the worker; an empty path yields nothing, which falls through to
        // the plain group confirmation.
        return path.empty() ? std::nullopt : CountSendList(path);
      },
      [this, id = row.ID, route](std::optional<TSendListCounts> counts) {
        SetChecking(false);
        // Without a readable file the group road reports it itself.
        if (!counts || counts->Uncertain == 0) return ConfirmResend(route.Count, id, route.Road);
        const bool again = AskResendUncertain(counts->Uncertain);
        // e.g. 2 unsent and 3 uncertain numbers: a yes sends 5 numbers, a no sends 2; times two
        // pages that asks about 10 or 4 messages. A no with nothing unsent warns instead.
        const long long numbers = counts->Unsent + (again ? counts->Uncertain : 0);
        if (numbers == 0) return Warn(kResendOnlyUncertainText);
        ConfirmResend(numbers * route.Parts, id, route.Road, again);
      });
}

void THistoryResend::ConfirmResend(long long count, const std::string& id, TResendRoad road, bool with_uncertain) {
  // Declining takes no hold, so there is nothing to release.
  if (Ask(ResendQuestion(count, 0)) != kMsgFirstButton) return;
  // From here to the job's end the status timer keeps its query away: a
  // query would find the group's rows in the middle of their resend.
  HoldSending(true);
  SetChecking(true);
  checks_.Run<TBalanceCheck>(
      {},
      [check = services_.CheckBalance, count](std::stop_token stop) {
        return check ? check(stop, count) : TBalanceCheck{true, ""};
      },
      [this, id, road, with_uncertain](TBalanceCheck r) {
        SetChecking(false);
        if (!r.Passed) {
          // The hold taken after the confirmation is released when the balance is short.
          HoldSending(false);
          return Warn(r.Message);
        }
        StartGroup(id, road, with_uncertain);
      });
}

void THistoryResend::StartGroup(const std::string& id, TResendRoad road, bool with_uncertain) {
  TSMSSendStatus* status = services_.Status ? services_.Status() : nullptr;
  // Without a status object the hold is released and the resend ends silently.
  if (!status) {
    HoldSending(false);
    return;
  }
  group_running_ = true;
  Navigation(false);
  view_.SetHistoryButtons(false);
  view_.ShowHistoryStatus(kResendSubmittingText, THistoryStatusKind::kPlain);
  // The job reports to these whatever the status object's setters hold by
  // the time it starts.
  std::weak_ptr<int> alive = token_;
  TResendCallbacks callbacks;
  callbacks.OnDone = [this, alive] {
    if (!alive.lock()) return;
    EndGroup();
    Navigation(true);
    view_.ReloadHistory(kResendSubmittedText, THistoryStatusKind::kSucc);
    RefreshBalance();
  };
  callbacks.OnError = [this, alive](const std::string& message) {
    if (!alive.lock()) return;
    EndGroup();
    Navigation(true);
    view_.SetHistoryButtons(true);
    view_.ShowHistoryStatus(message, THistoryStatusKind::kFail);
    RefreshBalance();
  };
  if (road == TResendRoad::kGroupNew) {
    status->ResendGroupFailures(id, std::move(callbacks));
    return;
  }
  // An older record's id must parse as a number; otherwise the error callback ends the job at
  // once.
  const long long record = HistoryNumber(id, -1);
  if (record < 0) {
    callbacks.OnError(kFailNumbersText);
    return;
  }
  status->ResendRecord(record, std::move(callbacks), with_uncertain);
}

// Releases the hold taken in ConfirmResend, on success and on error alike.
void THistoryResend::EndGroup() {
  group_running_ = false;
  HoldSending(false);
}

// ------------------------------------------------------------------ agent road

void THistoryResend::ResendPersonalRecord(const THistoryRow& row) {
  // A row with no failures is refused before any file is read.
  if (HistoryNumber(row.FailMobiles, -1) <= 0) return Warn(kResendNoFailuresText);
  SetChecking(true);
  checks_.Run<TResendRecordRead>(
      {},
      [open = services_.OpenWorkerDb, user_dir = services_.UserDir, id = row.ID](std::stop_token stop) {
        TResendRecordRead read;
        try {
          db::Connection db = open();
          db.InterruptOn(stop);
          read = ReadResendRecord(db, user_dir, id, stop);
        } catch (const std::exception& e) {
          WriteErrorLog(std::string("历史日志重发: ") + e.what());
          read.Refusal = kResendRecordFailedText;
        }
        return read;
      },
      [this, id = row.ID](TResendRecordRead read) {
        SetChecking(false);
        if (!read.Record) return Warn(read.Refusal);
        // An earlier agent still sending blocks a new one.
        if (agent_ && agent_->Sending()) return Warn(kResendAgentBusyText);
        // When a minimum signature is configured, a record without one cannot be resent.
        if (Settings().MarkMin > 0 && Trim(read.Record->Mark).empty()) return Warn(kResendNoMarkText);
        std::vector<std::string> numbers = std::move(read.Unsent);
        if (!read.Uncertain.empty()) {
          // The provider may hold them already: only the user sends them again.
          if (AskResendUncertain(static_cast<long long>(read.Uncertain.size()))) {
            numbers.insert(numbers.end(), read.Uncertain.begin(), read.Uncertain.end());
          } else if (numbers.empty()) {
            return Warn(kResendOnlyUncertainText);
          }
        }
        // Reached when neither unsent nor accepted uncertain numbers remain.
        if (numbers.empty()) return Warn(kResendNoNumbersText);
        CheckBlacklist(id, std::move(*read.Record), std::move(numbers));
      });
}

void THistoryResend::CheckBlacklist(const std::string& id, TResendRecord record, std::vector<std::string> numbers) {
  SetChecking(true);
  // One shared list serves the worker and the continuation without copying it again.
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(numbers));
  checks_.Run<TBlacklistCheck>(
      {},
      [check = services_.CheckBlacklist, shared](std::stop_token stop) {
        return check ? check(stop, *shared) : TBlacklistCheck{true, "", ""};
      },
      [this, id, record = std::move(record), shared](TBlacklistCheck r) mutable {
        SetChecking(false);
        // A clean check plans with no blacklist to filter.
        if (r.Passed) return Plan(id, std::move(record), *shared, {});
        // A failed check with no listed numbers is an error and only warns.
        if (r.BlackNumbers.empty()) return Warn(r.Message);
        // The notice decides whether to go on without the blacklisted numbers; a refusal, or no
        // notice service, ends here.
        if (!services_.ShowBlacklistNotice || !services_.ShowBlacklistNotice(r.BlackNumbers)) return;
        Plan(id, std::move(record), *shared, std::move(r.BlackNumbers));
      });
}

void THistoryResend::Plan(const std::string& id, TResendRecord record, std::vector<std::string> numbers,
                          std::string black_numbers) {
  struct Planned {
    TResendPlan plan;
    long long blacklisted = 0;
    bool none_left = false;
  };
  SetChecking(true);
  checks_.Run<Planned>(
      {},
      [record, numbers = std::move(numbers), black = std::move(black_numbers),
       prefixes = TOperatorPrefixes::FromLogin(Login()), page_length = PageLengthOf(Settings().CharLimit)](
          std::stop_token) {
        Planned out;
        std::vector<std::string> kept = numbers;
        if (!black.empty()) {
          std::string message;
          // Blacklisted numbers are filtered out of the list; e.g. 5 numbers with 2 listed keep 3
          // and count 2 as blacklisted.
          kept = LinesOf(FilterBlacklistNumbers(black, JoinLines(numbers), message));
          out.blacklisted = static_cast<long long>(numbers.size() - kept.size());
          if (kept.empty()) {
            out.none_left = true;
            return out;
          }
        }
        out.plan = BuildResendPlan(record, kept, prefixes, page_length);
        return out;
      },
      // A copy: the worker's closure holds the record too, and the order in
      // which the two are made is not fixed.
      [this, id, record](Planned p) {
        SetChecking(false);
        if (p.none_left) return Warn(kResendAllBlacklistedText);
        // A plan with no messages means every remaining number failed the prefix check.
        if (p.plan.Messages == 0) return Warn(kResendNoValidNumbersText);
        // The question mentions the numbers dropped as invalid.
        if (Ask(ResendQuestion(p.plan.Messages, p.plan.Dropped)) != kMsgFirstButton) return;
        CheckBalance(id, record, std::move(p.plan), p.blacklisted);
      });
}

void THistoryResend::CheckBalance(const std::string& id, TResendRecord record, TResendPlan plan,
                                  long long blacklisted) {
  view_.ShowHistoryStatus(kResendBalanceCheckingText, THistoryStatusKind::kPlain);
  SetChecking(true);
  const long long messages = plan.Messages;
  checks_.Run<TBalanceCheck>(
      {},
      [check = services_.CheckBalance, messages](std::stop_token stop) {
        return check ? check(stop, messages) : TBalanceCheck{true, ""};
      },
      [this, id, record = std::move(record), plan = std::move(plan), blacklisted](TBalanceCheck r) mutable {
        SetChecking(false);
        if (!r.Passed) {
          // The page is not locked yet, so this only releases the view.
          Lock(false);
          view_.ShowHistoryProgress(0, 0, false);
          view_.ShowHistoryStatus({}, THistoryStatusKind::kPlain);
          return Warn(r.Message);
        }
        Start(id, record, std::move(plan), blacklisted);
      });
}

void THistoryResend::Start(const std::string& id, const TResendRecord& record, TResendPlan plan,
                           long long blacklisted) {
  // Any earlier agent is aborted before it is replaced.
  if (agent_) agent_->Abort();
  agent_.reset();
  if (services_.NewAgent) agent_ = services_.NewAgent();
  // Without an agent factory, or when it makes none, nothing is sent and no state has been taken
  // yet.
  if (!agent_) return;
  TSMSAppagent& agent = *agent_;
  TSMSTask& task = agent.Task;
  task = TSMSTask{};
  // The task carries the controller's token, so its owner can be checked after the controller
  // goes.
  task.Owner = token_;
  task.NumberCount = plan.Numbers;
  task.Mode = plan.Mode;
  task.SendKind = record.SmsType;
  task.SMSType = "1";
  task.Mark = record.Mark;
  task.SendList = std::move(plan.SendList);
  // The resend's sent numbers go to the record's own file and row, and the
  // record stays taken until the send ends.
  agent.SetLogFile(record.SendList);
  agent.SetRecordID(id);
  agent.SetJournal(record.Journal);
  task.OnSucc = [this](TSMSAppagent&, const std::string&, const std::string&, long long progress, long long sent,
                       int) { OnAgentSucc(progress, sent); };
  task.OnFinish = [this](TSMSAppagent&) { OnAgentFinish(); };
  task.OnFail = [this](TSMSAppagent& a, const std::string& message, long long sent) { OnAgentFail(a, message, sent); };

  // Progress is measured in numbers, not messages.
  total_ = plan.Numbers;
  const TLocalTime now = services_.Clock ? services_.Clock() : LocalNow();
  view_.ShowHistoryStatus({}, THistoryStatusKind::kPlain);
  view_.ClearSendStatus();
  view_.AddSendStatus("[任务开始日期]");
  view_.AddSendStatus(FormatDateTime(now));
  view_.AddSendStatus(kAgentLogStartRule);
  view_.AddSendStatus({});
  view_.AddSendStatus("短信开始发送,共" + std::to_string(plan.Messages) + "个");
  if (blacklisted > 0) view_.AddSendStatus("被过滤的黑名单号码: " + std::to_string(blacklisted) + "个");
  view_.AddSendStatus({});
  view_.ShowSendStatusTab();
  view_.ShowHistoryStatus(kResendSendingText, THistoryStatusKind::kPlain);
  view_.ShowHistoryProgress(0, total_, true);
  // Running is set before the agent starts so its first callbacks are accepted; a failed start
  // undoes holds, navigation and lock through EndPersonal.
  running_ = true;
  HoldSending(true);
  Navigation(false);
  Lock(true);
  if (!agent.Start()) EndPersonal();
}

void THistoryResend::Lock(bool locked) {
  // The flag is the program's: only a lock of this page's own gives it back.
  if (!locked && !locked_) {
    view_.LockHistoryForSend(false);
    return;
  }
  locked_ = locked;
  if (services_.SetAgentSendRunning) services_.SetAgentSendRunning(locked);
  view_.LockHistoryForSend(locked);
}

void THistoryResend::OnAgentSucc(long long progress, long long sent) {
  if (!running_) return;
  // The summary is written once progress reaches the total; e.g. 10 numbers with 8 sent report 2
  // not sent.
  if (progress >= total_) {
    const TLocalTime now = services_.Clock ? services_.Clock() : LocalNow();
    view_.ShowHistoryStatus({}, THistoryStatusKind::kPlain);
    view_.AddSendStatus({});
    view_.AddSendStatus("短信发送完毕");
    view_.AddSendStatus("任务结束时间:" + FormatDateTime(now));
    view_.AddSendStatus({});
    view_.AddSendStatus(AgentSendSummary(total_, sent, total_ - sent));
    view_.AddSendStatus(kAgentLogRule);
    view_.AddSendStatus({});
  }
  view_.ShowHistoryProgress(progress, total_, true);
}

void THistoryResend::EndPersonal() {
  // Undoes what Start took: the running flag, the sending hold, navigation and the lock.
  running_ = false;
  HoldSending(false);
  Navigation(true);
  Lock(false);
  view_.ShowHistoryProgress(0, 0, false);
  view_.ShowHistoryStatus({}, THistoryStatusKind::kPlain);
}

void THistoryResend::OnAgentFinish() {
  // Callbacks after the send has ended are ignored.
  if (!running_) return;
  EndPersonal();
  view_.ReloadHistory({}, THistoryStatusKind::kPlain);
  RefreshBalance();
}

void THistoryResend::OnAgentFail(TSMSAppagent& agent, const std::string& message, long long sent) {
  if (!running_) return;
  // The failure dialog decides; StopSend runs only from its callback, with the agent held by
  // reference.
  failure_.OnFail(agent, [this, &agent, message, sent] { StopSend(agent, message, sent); });
}

void THistoryResend::StopSend(TSMSAppagent& agent, const std::string& message, long long sent) {
  // The dialog may call back after the send already ended, so the guard is repeated.
  if (!running_) return;
  agent.Stop();
  EndPersonal();
  for (const std::string& line :
       AgentSendStopLines(message, BirthFailureText(message), kResendGiveUpText, total_, sent, agent.Uncertain())) {
    view_.AddSendStatus(line);
  }
  // The record's counts changed with what was sent before the stop.
  view_.ReloadHistory({}, THistoryStatusKind::kPlain);
  RefreshBalance();
}

}  // namespace quillon
