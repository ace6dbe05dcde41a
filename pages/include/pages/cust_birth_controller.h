// The birthday page without its window: the customers whose birthdays
// fall in a range, one greeting per ticked customer with its labels filled
// in, the provider's checks before a send, the words the user replaces, and
// the personalised-send agent that sends the greetings now or each on its
// birthday.
//
// Everything the page talks to comes in as a function, so that the checks
// run in tests against fakes and in the program against the services.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/login_state.h"
#include "core/config/numbers.h"
#include "core/config/records.h"
#include "core/config/server_settings.h"
#include "core/db/sqlite.h"
#include "core/send/appagent.h"
#include "core/send/batched_checks.h"
#include "core/services/account_queries.h"
#include "core/services/local_time.h"
#include "pages/agent_page_services.h"
#include "pages/send_hold.h"
#include "pages/sms_send_controller.h"

namespace quillon {

class Dispatcher;

// Texts of the page.
inline constexpr const char* kBirthChooseDateText = "请您选择一个生日日期！";
inline constexpr const char* kBirthBeginPastText = "您选择的起始日期不能小于当天日期！";
inline constexpr const char* kBirthSpanText = "您选择的日期跨度不能大于6个月！";
inline constexpr const char* kBirthEndBeforeBeginText = "结束日期不能小于起始日期！";
inline constexpr const char* kBirthChooseCustomersText = "请先选择需要发送生日短信的客户！";
inline constexpr const char* kBirthBlackInListText = "您选择的客户信息中有黑名单号码，请先进行黑名单检查！";
inline constexpr const char* kBirthBalanceCheckingText = "正在检测余额，请稍候...";
inline constexpr const char* kBirthAgentBusyText = "当前有短信任务正在发送中,请您稍候...";
inline constexpr const char* kBirthSendingText = "短信正在发送，请稍候...";
inline constexpr const char* kBirthReplaceHintText = "您可以将非法词语进行替换后再进行发送！";
inline constexpr const char* kBirthClearContentText = "您确认清空当前的短信内容？";
inline constexpr const char* kBirthClearPreviewText = "您确认清空当前的预览列表？";
inline constexpr const char* kBirthSendKind = "CustBirth";
inline constexpr const char* kBirthAllGroups = "--所有客户--";
inline constexpr const char* kBirthNetworkTimeout = "网络超时";
inline constexpr int kBirthMaxSpanDays = 180;

// The labels of "插入标签", in the order of the box (after "--插入标签--").
const std::vector<std::string>& BirthLabels();

// One customer of the grid.
struct TBirthRow {
  bool IsChk = false;
  std::string GroupName, CustName, PhoneNum, CustBirth, CustComp, CustTel, CustEmail, CustAddr;
  std::int64_t ID = 0;
  std::string BirthMonthDay;  // "mm-dd" of the birthday
};

// A search: birthdays (month and day) from Begin to End, both included;
// a range whose beginning's month-day sorts after its end's crosses the new
// year. An empty group is every group.
struct TBirthSearch {
  std::chrono::year_month_day Begin;
  std::chrono::year_month_day End;
  std::string Group;
};

struct TBirthQuery {
  std::string Sql;
  db::Values Values;
};
TBirthQuery BuildBirthQuery(const TBirthSearch& search);
// The customers the search finds, unticked, in the database's order.
std::vector<TBirthRow> RunBirthQuery(db::Connection& db, const TBirthSearch& search);

// The query's checks in their order; nothing when the range may be searched.
std::optional<std::string> CheckBirthRange(std::optional<std::chrono::year_month_day> begin,
                                           std::optional<std::chrono::year_month_day> end,
                                           std::chrono::year_month_day today);

// The greeting of one customer: the trimmed text, "[mark]" when a mark is
// set, every known label in braces filled in one pass (a value that holds a
// label stays as it is), the result trimmed.
std::string FillGreeting(std::string_view text, std::string_view mark, const TBirthRow& row, const TLocalTime& now);

// The day a greeting goes out: the birthday within the search's range, in
// the range's year there ("yyyy-mm-dd"); 29 February in a year without one
// is 28 February. Empty when `month_day` is no "mm-dd".
std::string BirthSendDate(std::string_view month_day, const TBirthSearch& range);

// One greeting per ticked row whose number is a mobile number of any
// operator; with `dedup`, a number and name already listed are skipped.
struct TBirthPreviewInput {
  std::string Content;
  std::string Mark;
  bool Dedup = false;
  int PageLength = 70;
  TLocalTime Now;
};
std::vector<TBirthInfo> BuildBirthPreview(const std::vector<TBirthRow>& rows, const TBirthPreviewInput& input,
                                          const TOperatorPrefixes& prefixes, const TBirthSearch& range);

// Replaces every occurrence of each word of `words` (comma-separated) by
// `replacement` in each text and counts it again; true when any text
// changed.
bool ReplaceBirthWords(std::vector<TBirthInfo>& preview, std::string_view words, std::string_view replacement,
                       int page_length);
// The question before a replacement.
std::string BirthReplaceQuestion(std::string_view words, std::string_view replacement);

// The agent's entries: number, name, text and pages; on the birthday send
// each its send date.
std::vector<TSMSSendInfo> BirthSendEntries(const std::vector<TBirthInfo>& preview, bool on_birthday);

// The agent's failure message "code\text" as the page shows it: -1 is the
// network, anything else the result code's text; a message that has not
// exactly those two parts, or no number before the backslash, is code 200;
// a code without a text is shown as the message itself.
int BirthFailureCode(std::string_view message);
std::string BirthFailureText(std::string_view message);

// What the checks of a send (or a preview) read, and its job is built from:
// held from the first check to the submission, whatever the page shows
// meanwhile. The ticked
// customers are shared with the worker that builds the greetings.
struct TBirthForm {
  std::shared_ptr<const std::vector<TBirthRow>> Rows;  // the ticked ones, in the grid's order
  std::string Content;
  std::string Mark;
  bool Dedup = false;
  TBirthSearch Range;  // the search the rows came from: the send dates
  std::vector<TBirthReplace> Replaces;
  // The greetings, built once the content check passed; the later checks
  // and the job read them.
  std::vector<TBirthInfo> Preview;
};

// What the page sees of the window around it. The view implements it; the
// tests record it.
class TCustBirthView {
 public:
  virtual ~TCustBirthView() = default;
  virtual void SetGroups(const std::vector<std::string>& items) = 0;
  // The grid was loaded again (rows and ticks).
  virtual void RowsReset() = 0;
  // Ticks changed in place.
  virtual void TicksChanged() = 0;
  virtual void SetSelectInfo(const std::string& text) = 0;
  virtual void SetSelectAll(bool on) = 0;
  virtual void SetDates(std::chrono::year_month_day begin, std::chrono::year_month_day end) = 0;
  virtual void FocusQuery() = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void SetContent(const std::string& text) = 0;
  virtual void FocusContent(std::optional<TWordSelection> selection) = 0;
  virtual void SetMarks(const std::vector<std::string>& marks) = 0;
  // The preview list changed; `caption` is the tab's.
  virtual void PreviewChanged(const std::string& caption) = 0;
  virtual void ShowPreviewTab() = 0;
  // Empty words: the panel hidden and emptied.
  virtual void ShowReplacePanel(const std::string& words) = 0;
  virtual void ShowSendTab() = 0;
  virtual void AddSendInfo(const std::string& line) = 0;
  virtual void ClearSendInfo() = 0;
  // Maximum 0: the bar hidden and reset.
  virtual void SetProgress(long long position, long long maximum) = 0;
  // The label box, preview, send and preview-clear buttons.
  virtual void SetSendControlsEnabled(bool on) = 0;
  // The hourglass over the window while a check runs.
  virtual void SetBusy(bool busy) = 0;
  // From the first check of a send or preview to its submission (or its
  // refusal): what the checks read takes no edits (the search, the grid's
  // ticks, the greeting, signature, labels and template, "清空", the
  // preview's tools) and the check buttons are off.
  virtual void SetFormLocked(bool locked) = 0;
};

class TCustBirthController {
 public:
  // The provider side (agent_page_services.h) and the window's part.
  struct Services : TAgentPageServices {
    // The user database on the window thread.
    std::function<db::Connection*()> Db;
    // A connection of its own to the user database, for a search off the
    // window thread.
    std::function<db::Connection()> OpenWorkerDb;
    // 1-based button of MsgBox's preset; icons as gui/msg_box.h numbers them.
    std::function<int(const std::string& text, int preset, int icon)> MsgBox;
    // The blacklist notice; true when the user chose "过滤".
    std::function<bool(const std::string& numbers)> ShowBlacklistNotice;
    std::function<std::optional<std::string>()> ChooseTemplate;
    std::function<void(bool)> SetNavigationEnabled;
    std::function<void()> RefreshBalance;
    std::function<void()> SetHistoryChanged;
    // The program's "an agent sends" flag, read by the close query.
    std::function<void(bool)> SetAgentSendRunning;
    // Holds (true) or releases (false) one count of the status object's
    // sending count.
    std::function<void(bool)> SetSending;
  };

  // `dispatcher` brings the off-thread checks back and carries the agent's
  // callbacks; it and `view` outlive the controller.
  TCustBirthController(Services services, Dispatcher& dispatcher, TCustBirthView& view);
  // Stops a running agent and waits for its worker; a check under way is
  // waited for and its answer dropped.
  ~TCustBirthController();
  TCustBirthController(const TCustBirthController&) = delete;
  TCustBirthController& operator=(const TCustBirthController&) = delete;

  // At creation: lists emptied, status cleared, groups and marks loaded,
  // today's birthdays searched, the dates set to today and today + 180.
  // A search runs off the window thread (Checking() meanwhile); its rows
  // replace the grid's when it ends.
  void Start();
  void LoadGroups();

  // The search button with the dates and group the view holds (the first
  // group item: every group).
  void Query(std::optional<std::chrono::year_month_day> begin, std::optional<std::chrono::year_month_day> end,
             const std::string& group);
  const std::vector<TBirthRow>& Rows() const { return rows_; }
  const TBirthSearch& LastSearch() const { return search_; }
  // The edits of the form: each is refused (false) while a send or preview
  // holds it.
  bool SetTicked(std::size_t row, bool on);
  bool SetAllTicked(bool on);
  int TickedCount() const;

  // The content box, the signature and "去重" as the view holds them.
  const std::string& Content() const { return content_; }
  const std::string& Mark() const { return mark_; }
  bool Dedup() const { return dedup_; }
  bool SetContent(std::string text);
  bool SetMark(std::string mark);
  bool SetDedup(bool on);

  // The blacklist button.
  void BlacklistButton();
  // The preview button.
  void PreviewButton();
  // The template button: the chosen text replaces the content.
  void TemplateButton();
  bool TemplatesAvailable() const { return static_cast<bool>(services_.ChooseTemplate); }
  void ClearContentButton();
  void ClearPreviewButton();
  // The replacement panel's button with the words it shows.
  void ReplaceButton(const std::string& words, const std::string& replacement);
  // "立即发送" and "生日当天发送".
  void SendNow() { Send(false); }
  void SendOnBirthdays() { Send(true); }

  const std::vector<TBirthInfo>& Preview() const { return preview_; }
  const std::vector<TBirthReplace>& Replacements() const { return replaces_; }
  std::string PreviewCaption() const;
  // A check or a search runs off the window thread.
  bool Checking() const { return checks_.Busy(); }
  // From the first check of a send or preview to its submission or refusal
  // (the confirmation included): the form takes no edits.
  bool FormLocked() const { return hold_.Held(); }
  // From the first check of a send or preview until the preview stands, a
  // check refuses, or the send has ended.
  bool SendBusy() const { return hold_.Busy(); }
  bool AgentSending() const { return agent_ && agent_->Sending(); }
  TSMSAppagent* Agent() { return agent_.get(); }

  // The agent's callbacks, also for tests.
  void OnAgentSucc(const std::string& numbers, const std::string& report, long long progress, long long sent);
  void OnAgentFinish();
  void OnAgentFail(TSMSAppagent& agent, const std::string& message);

 private:
  void Send(bool on_birthday);
  // Runs `search` off the window thread; its rows replace the grid's. A
  // search the user `asked` for shows its failure and resets the ticks'
  // box and count; the opening's leaves an empty grid.
  void Search(TBirthSearch search, bool asked);
  // What the page holds now, for the checks of a send or preview.
  TBirthForm CurrentForm() const;
  // The numbers of `rows` that a greeting can go to: only those reach the
  // provider (a stored number may hold anything).
  std::vector<std::string> MobileNumbers(const std::vector<TBirthRow>& rows) const;
  // `numbers` checked against the blacklist off the window thread.
  void CheckNumbers(std::vector<std::string> numbers, std::function<void(TBlacklistCheck)> done);
  // The held customers' numbers checked against the blacklist; `then` runs
  // when it passed.
  void BlacklistPreCheck(std::function<void()> then);
  // The pre-check, the content check and the preview built from the held
  // form; `then` runs when the preview stands.
  void RunPreview(std::function<void()> then);
  void CheckAllTexts(bool on_birthday);
  void CheckBalance(bool on_birthday);
  void PrepareAgent(bool on_birthday);
  void Submit(bool on_birthday);
  void EndSend(bool refresh_balance);
  void SetChecking(bool on);
  void Warn(const std::string& text);
  void Inform(const std::string& text);
  void UpdateSelectInfo();
  void SetPreview(std::vector<TBirthInfo> preview);
  int PageLength() const;

  Services services_;
  TCustBirthView& view_;
  std::vector<TBirthRow> rows_;
  TBirthSearch search_;
  std::string content_;
  std::string mark_;
  bool dedup_ = false;  // chkFilter
  std::vector<TBirthInfo> preview_;
  std::vector<TBirthReplace> replaces_;
  long long total_ = 0;
  bool holding_sending_ = false;
  // The page's liveness token: the agent's callbacks reach the page only
  // while it lives.
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
  std::unique_ptr<TSMSAppagent> agent_;
  // What the send or preview under way checked and will submit.
  TSendHold<TBirthForm> hold_;
  TOffThreadCheck checks_;
};

}  // namespace quillon
