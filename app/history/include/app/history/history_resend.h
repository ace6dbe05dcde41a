// "重  发" of the send history: the failed numbers of the current row sent
// again, along one of three roads. A send group of the send log ("New")
// goes back to the provider's failed-number files and out as a group job in
// the same group; an older plain record goes out as a group job from its
// send-list file; an older personalised or birthday record goes through the
// personalised-send agent, each number with its own text, after the
// blacklist and number checks, with progress and the bounded retry
// question.
//
// The controller is free of Qt. Files, the database, the provider's checks
// and the loops over numbers run off the window thread; the window thread
// only decides, asks and shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/history/sms_history_controller.h"
#include "core/config/login_state.h"
#include "core/config/numbers.h"
#include "core/db/sent_journal.h"
#include "core/db/sqlite.h"
#include "core/send/appagent.h"
#include "core/send/batched_checks.h"
#include "core/send/submit_state.h"
#include "pages/agent_failure.h"
#include "pages/agent_page_services.h"

namespace quillon {

class TSMSSendStatus;

inline constexpr const char* kResendNoFailuresText = "您当前选择的记录无发送失败的号码！\r\n或请您刷新记录后重试！";
inline constexpr const char* kResendSubmittingText = "正在重新提交失败的短信，请稍候...";
inline constexpr const char* kResendSubmittedText = "您的短信已经提交成功";
inline constexpr const char* kResendLogUnreadableText = "[日志文件读取失败]";
inline constexpr const char* kResendNoContentText = "短信内容为空!";
inline constexpr const char* kResendRecordFailedText = "获取日志信息失败,请重试!";
inline constexpr const char* kResendAgentBusyText = "当前有短信任务正在发送中,请您稍候...";
inline constexpr const char* kResendNoMarkText =
    "对不起，接运营商通知，所有短信内容都需要加上企业简称。\r\n当前历史信息中未能获取到签名信息，不能进行重发！";
inline constexpr const char* kResendNoNumbersText = "获取短信发送号码失败,请重试!";
inline constexpr const char* kResendAllBlacklistedText = "您的重发列表经过黑名单过滤后，已无重发号码！";
inline constexpr const char* kResendNoValidNumbersText = "您当前重发的号码不合法！";
inline constexpr const char* kResendBalanceCheckingText = "正在进行余额检测,请稍后...";
inline constexpr const char* kResendSendingText = "短信重发中,请稍后...";
inline constexpr const char* kResendGiveUpText = "网络超时,发送失败,请您稍后选择重发!";

enum class TResendRoad {
  kNone,      // nothing happens
  kRefused,   // a message says why
  kGroupNew,  // the send group's failed-number files, as a group job
  kGroupOld,  // an older plain record's send-list file, as a group job
  kPersonal,  // an older personalised or birthday record, through the agent
};

struct TResendRoute {
  TResendRoad Road = TResendRoad::kNone;
  std::string Message;  // kRefused
  // Messages of a group road: FailMobiles times the parts of the content.
  long long Count = 0;
  long long Parts = 0;  // of the content, for a count of other numbers
};

// The checks of "重  发" and the road for the row: the provider's service
// flags, failed numbers above 0 (a count that is no number is 0), then the
// row's kind and send type. `page_length` cuts the content into parts.
TResendRoute RouteResend(const THistoryRow& row, const T3GInfo& login, int page_length);

// The question before a resend of `messages` messages; `dropped` malformed
// numbers left out are named.
std::string ResendQuestion(long long messages, long long dropped);

// An older record as the agent road reads it again.
struct TResendRecord {
  std::string SmsType;
  std::string Content;   // decoded from UTF-8
  std::string Mark;
  std::string SendList;  // the send-list file: the user's sms folder + phone_file
  // The record, taken for this resend (TakeSendRecord) until its send ends
  // or it is given up.
  std::shared_ptr<TSentJournal> Journal;
};
struct TResendRecordRead {
  std::optional<TResendRecord> Record;
  std::string Refusal;  // without a record
  std::vector<std::string> Unsent;     // trimmed, blanks left out
  std::vector<std::string> Uncertain;  // the same
};
// Reads record `id` of v_sms_send (the id bound), with the record and file
// checks in their order; then takes the record, without waiting (another
// send of it gives the refusal kRecordBusyText), and reads the not sent and
// the uncertain numbers of its send-list file.
TResendRecordRead ReadResendRecord(db::Connection& db, const std::string& user_dir, std::string_view id,
                                   std::stop_token stop = {});

// The agent's send of a personalised resend.
struct TResendPlan {
  TSendMode Mode = TSendMode::PerEntry;
  std::vector<TSMSSendInfo> SendList;
  long long Numbers = 0;   // numbers sent to
  long long Messages = 0;  // messages: every number's pages
  long long Dropped = 0;   // malformed numbers left out
};
// The numbers that are mobile numbers of any operator, each with its own
// stored name and text (per entry), or all with the record's content and
// signature (list mode: "GroupSend" and "CustSend" records).
TResendPlan BuildResendPlan(const TResendRecord& record, const std::vector<std::string>& numbers,
                            const TOperatorPrefixes& prefixes, int page_length);

// What the resend shows and does on the page; the history page implements it.
class THistoryResendView {
 public:
  virtual ~THistoryResendView() = default;
  virtual void ShowHistoryStatus(const std::string& text, THistoryStatusKind kind) = 0;
  virtual void ShowHistoryProgress(long long position, long long maximum, bool visible) = 0;
  virtual void SetHistoryButtons(bool on) = 0;
  // LockHistoryForSend: the tabs of the details and the status held, and
  // "重  发" greyed, while a personalised resend runs.
  virtual void LockHistoryForSend(bool locked) = 0;
  // MemoStatus on the tab "发送状态".
  virtual void ClearSendStatus() = 0;
  virtual void AddSendStatus(const std::string& line) = 0;
  virtual void ShowSendStatusTab() = 0;
  // The hourglass while a check runs.
  virtual void SetBusy(bool busy) = 0;
  // The list read again, navigation and buttons on; `status` stands in the
  // status line once the rows are back.
  virtual void ReloadHistory(const std::string& status, THistoryStatusKind kind) = 0;
};

class THistoryResend {
 public:
  // The provider side (agent_page_services.h) and the page's part.
  struct Services : TAgentPageServices {
    // A connection of the worker's own to the user database.
    std::function<db::Connection()> OpenWorkerDb;
    std::string UserDir;  // ending with "/"
    std::function<TSMSSendStatus*()> Status;
    // 1-based button of MsgBox's preset; icons as gui/msg_box.h numbers them.
    std::function<int(const std::string& text, int preset, int icon)> MsgBox;
    // The blacklist notice; true when the user chose "过滤".
    std::function<bool(const std::string& numbers)> ShowBlacklistNotice;
    std::function<void(bool)> SetNavigationEnabled;
    std::function<void()> RefreshBalance;
    // The program's "an agent sends" flag, read by the close query.
    std::function<void(bool)> SetAgentSendRunning;
  };

  // `dispatcher` and `view` outlive the controller.
  THistoryResend(Services services, Dispatcher& dispatcher, THistoryResendView& view);
  // Stops a running agent and waits for its worker; a check under way is
  // waited for and its answer dropped; the sending count is given back.
  ~THistoryResend();
  THistoryResend(const THistoryResend&) = delete;
  THistoryResend& operator=(const THistoryResend&) = delete;

  // "重  发" on the row.
  void Button(const THistoryRow& row);

  // A check, a question or a group resend is under way.
  bool Working() const { return checks_.Busy() || group_running_ || failure_.Deciding(); }
  // A personalised resend runs.
  bool Sending() const { return running_; }
  TSMSAppagent* Agent() { return agent_.get(); }
  const TAgentFailureDialog& Failure() const { return failure_; }

  // The agent's callbacks, also for tests.
  void OnAgentSucc(long long progress, long long sent);
  void OnAgentFinish();
  void OnAgentFail(TSMSAppagent& agent, const std::string& message, long long sent);

 private:
  // An older plain record: asks first about its uncertain numbers.
  void ResendOldGroup(const THistoryRow& row, const TResendRoute& route);
  void ConfirmResend(long long count, const std::string& id, TResendRoad road, bool with_uncertain = false);
  void StartGroup(const std::string& id, TResendRoad road, bool with_uncertain);
  // Asks whether uncertain numbers go again (是/否).
  bool AskResendUncertain(long long uncertain);
  void EndGroup();
  void ResendPersonalRecord(const THistoryRow& row);
  void CheckBlacklist(const std::string& id, TResendRecord record, std::vector<std::string> numbers);
  void Plan(const std::string& id, TResendRecord record, std::vector<std::string> numbers,
            std::string black_numbers);
  void CheckBalance(const std::string& id, TResendRecord record, TResendPlan plan, long long blacklisted);
  void Start(const std::string& id, const TResendRecord& record, TResendPlan plan, long long blacklisted);
  void StopSend(TSMSAppagent& agent, const std::string& message, long long sent);
  void EndPersonal();
  void Lock(bool locked);
  void HoldSending(bool on);
  void SetChecking(bool on);
  void Navigation(bool on);
  void RefreshBalance();
  void Warn(const std::string& text);
  int Ask(const std::string& text);
  T3GInfo Login() const;
  TServerSettings Settings() const;

  Services services_;
  TSMSSendStatus* held_status_ = nullptr;  // whose sending count is held
  THistoryResendView& view_;
  int sending_held_ = 0;
  bool group_running_ = false;
  bool running_ = false;
  bool locked_ = false;
  long long total_ = 0;
  // The page's liveness token: callbacks reach the controller only while
  // it lives.
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
  std::unique_ptr<TSMSAppagent> agent_;
  TOffThreadCheck checks_;
  TAgentFailureDialog failure_;
};

}  // namespace quillon
