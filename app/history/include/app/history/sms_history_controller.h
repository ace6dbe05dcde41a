// The send history: every send of the user in one list, from the older
// per-send table (v_sms_send, rows of kind "Old") and the per-task send log
// (v_SMS_SendNew, rows of kind "New", one row per send group), filtered by
// period, kind and content; the details of the current row; the delivery
// state refreshed from the provider; the failed numbers fetched; the
// provider's status pages; the list exported to a GBK text file.
//
// The controller is free of Qt. Everything that reads the database or the
// user's files runs on a worker thread of its own with its own connection,
// and its result comes back through the Dispatcher; the window thread only
// decides and shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/server_settings.h"
#include "core/db/sqlite.h"
#include "core/services/local_time.h"
#include "core/services/portal_links.h"

namespace quillon {

class Dispatcher;
class TSMSDataLog;
class TSMSSendStatus;
class TStatusNameList;

// The choices of the filter bar, in their order.
inline constexpr const char* kHistoryPeriods[] = {"当天", "本周", "本月", "任意时间段"};
inline constexpr const char* kHistoryTypes[] = {"全部", "短信发送", "个性化发送", "彩信发送", "WapPush", "数据营销", "生日短信"};

enum class THistoryPeriod { kToday = 0, kThisWeek = 1, kThisMonth = 2, kRange = 3 };

// What the filter bar holds.
struct THistoryFilter {
  THistoryPeriod Period = THistoryPeriod::kToday;
  std::optional<std::chrono::year_month_day> DateStart = {};  // for kRange
  std::optional<std::chrono::year_month_day> DateEnd = {};
  int TypeIndex = 0;         // into kHistoryTypes
  std::string Content = {};  // matched literally anywhere in the content
};

// One query of the list: its fixed text, the values bound to it, and the
// days it covers (the period of a status refresh).
struct THistoryQuery {
  std::string Sql;
  db::Values Values;
  std::chrono::year_month_day Begin;
  std::chrono::year_month_day End;
};

// The query of the filter for the day `today`, or the refusal to show
// ("请您选择时间段!" when a range lacks a date, "结束日期不能小于开始日期!"
// when it ends before it starts).
struct THistoryQueryResult {
  std::optional<THistoryQuery> Query;
  std::string Refusal;
  bool RefusedForMissingDate = false;
};
THistoryQueryResult BuildHistoryQuery(const THistoryFilter& filter, std::chrono::year_month_day today);

// The result columns of the query, as the model keeps them.
struct THistoryRow {
  std::string ID;  // v_sms_send's ID, or the send group's GroupID
  std::string ShowContent;
  std::string Types;  // "短信发送", "彩信发送", "WapPush", "生日短信", "数据营销", "个性化"
  std::string SendMobiles;
  std::string SuccMobiles;
  std::string FailMobiles;
  std::string UndealtMobiles;
  std::string SendTime;
  std::string SendMark;  // "Old" or "New"
  std::string SmsType;   // sms_type
  std::string Mark;      // the signature of an "Old" row
  std::string PhoneFile;  // the send-list file of an "Old" row
};
// The result-column names, in the order of THistoryRow's fields.
inline constexpr const char* kHistoryFields[] = {"ID",           "ShowContent", "Types",          "SendMobiles",
                                                 "SuccMobiles",  "FailMobiles", "UndealtMobiles", "SendTime",
                                                 "SendMark",     "sms_type",    "Mark",           "phone_file"};

// A count of the list as a whole decimal number; `fallback` for anything
// else (empty text included).
long long HistoryNumber(std::string_view text, long long fallback);

// A row is drawn in the failure style unless its FailMobiles is 0; a
// missing or non-numeric value counts as not 0.
bool IsFailureRow(std::string_view fail_mobiles);

// What the current row allows.
struct THistoryButtons {
  bool FailureStyle = false;
  bool ResendEnabled = false;  // "重  发"
  bool DetailsShown = false;   // "查看明细"
  bool ExportEnabled = false;
  bool operator==(const THistoryButtons&) const = default;
};
// `uncertain_tasks`: the send group of a "New" row has a task whose
// submission is uncertain (ignored for "Old" rows).
THistoryButtons HistoryRowRules(const THistoryRow& row, bool uncertain_tasks);

// The lines a "New" row's details give when a submission of its group is
// uncertain (the send was cut off: the program closed, the network failed):
// its numbers count as failed, yet nobody knows whether they went out.
inline constexpr const char* kInterruptedHeading = "[发送中断]";
inline constexpr const char* kInterruptedText =
    "发送中途被中断（程序关闭或网络故障），部分短信是否已提交尚不确定，所以暂时不能重发。\r\n"
    "请点击“刷新”查询发送状态，结果确定后即可重发失败的号码。";

// The details pane's text for the row (lines ended with CR LF), read from
// the send log on `log` and the files of the user folder `user_dir`. Runs
// off the window thread.
std::string BuildHistoryDetails(const THistoryRow& row, TSMSDataLog& log, const std::string& user_dir,
                                const TStatusNameList& names);

// The export: the first line, then one block per row (each line ended
// with CR LF, UTF-8; the writer converts to GBK).
std::string HistoryExportHeader(const TLocalTime& now);
void AppendHistoryExportRow(std::string& text, const THistoryRow& row, const std::string& user_dir);
// Runs the query on `db` and writes every row, in list order, to the file
// at `path` as GBK text with CR LF breaks (a character GBK lacks becomes
// "?"); the file is replaced only when everything was written.
// `progress(rows)` hears of the rows written now and then. Returns the
// rows written; throws std::runtime_error (or db::Error) on failure, and
// when `stop` is asked for (the file is then left as it was).
int WriteHistoryExport(db::Connection& db, const THistoryQuery& query, const std::string& user_dir,
                       const TLocalTime& now, const std::string& path, const std::function<void(int)>& progress,
                       std::stop_token stop);

enum class THistoryStatusKind { kPlain, kSucc, kFail };

// What the window shows and does; the page implements it.
class TSMSHistoryView {
 public:
  virtual ~TSMSHistoryView() = default;
  // The filter bar as it stands.
  virtual THistoryFilter Filter() const = 0;
  // Replaces the list with the rows of the query, loaded off the window
  // thread; once they arrive the row whose ID is `select_id` becomes the
  // current row (the first row when none is given or found). The view
  // reports back through RowsLoaded or RowsFailed, and RowChanged.
  virtual void LoadRows(const THistoryQuery& query, const std::string& select_id) = 0;
  virtual void SetRowButtons(const THistoryButtons& buttons) = 0;
  // SetHistoryButtons: "查找", "刷新", the export and "重  发".
  virtual void SetHistoryButtons(bool on) = 0;
  // lbTime and MemoLog (caret at the start).
  virtual void ShowDetails(const std::string& time, const std::string& text) = 0;
  // lbSendTotal.
  virtual void ShowSendTotal(const std::string& text) = 0;
  // lbTotalCount: black, green for kSucc, red for kFail.
  virtual void ShowHistoryStatus(const std::string& text, THistoryStatusKind kind) = 0;
  // ProBarSend: 18 pixels high when visible, else 0; position at least 0.
  virtual void ShowHistoryProgress(long long position, long long maximum, bool visible) = 0;
  // popDetail at the mouse position, for the row.
  virtual void ShowStatusMenu(const THistoryRow& row) = 0;
  virtual void FocusDateStart() = 0;
  // Back to the first row after an export.
  virtual void SelectFirstRow() = 0;
};

class TSMSHistoryController {
 public:
  struct Services {
    // A connection of the worker's own to the user database
    // (TDataM::OpenWorkerConnection).
    std::function<db::Connection()> OpenWorkerDb;
    std::string UserDir;  // ending with "/"
    TLocalClock Clock = LocalNow;
    TUnixClock UnixClock = UnixNow;
    const TStatusNameList* StatusNames = nullptr;
    std::function<TServerSettings()> Settings;
    std::function<std::string()> Pid;
    // Opens a web link; false when it was not opened.
    std::function<bool(const std::string& url)> OpenLink;
    // Tells the user that the desktop did not open the link, with its
    // address to copy.
    std::function<void(const std::string& url)> ShowLinkNotOpened;
    // The send-status object (none: refresh and fetch do nothing).
    std::function<TSMSSendStatus*()> Status;
    std::function<void(bool)> SetNavigationEnabled;
    std::function<void()> RefreshBalance;
    // 1-based button of MsgBox's preset; icons as gui/msg_box.h numbers them.
    std::function<int(const std::string& text, int preset, int icon)> MsgBox;
    // The save dialog for the export; nullopt when cancelled.
    std::function<std::optional<std::string>(const std::string& default_name)> AskExportFile;
    // The resend of the current row's failed numbers ("重  发").
    std::function<void(const THistoryRow& row)> Resend;
  };

  // `dispatcher` and `view` outlive the controller.
  TSMSHistoryController(Services services, Dispatcher& dispatcher, TSMSHistoryView& view);
  // Stops the workers and waits for them; their results are dropped.
  ~TSMSHistoryController();
  TSMSHistoryController(const TSMSHistoryController&) = delete;
  TSMSHistoryController& operator=(const TSMSHistoryController&) = delete;

  // At every switch to the page: the first time, and when the sends
  // changed the history since (`history_changed`), the list is read anew.
  void ShowPage(bool history_changed);
  // "查找" (and Enter in the content box).
  void Find();
  // ReloadHistory: navigation and buttons back on, the current query read
  // again; the row of `id` becomes current (the current row's when none).
  void Reload(std::optional<std::string> id = {});
  // Reload, with `text` in the status line until the rows are back (the
  // row changes of the reload leave it standing).
  void ReloadWithStatus(const std::string& text, THistoryStatusKind kind);

  // From the view.
  void RowsLoaded(int rows);
  void RowsFailed(const std::string& message);
  void RowChanged(const std::optional<THistoryRow>& row);

  // "详细" of a row: the web status menu, or the message for the kinds
  // that have none.
  void StatusButton(const THistoryRow& row);
  // popAll, popSucc, popFail: the status page in the browser. A link that
  // cannot be built says "查询失败，请稍候重试！"; one the desktop does not
  // open is shown to be copied.
  void OpenStatusPage(const THistoryRow& row, TPortalLinks::TStatusKind kind);
  // "查看明细": the failed-number files of the current "New" row.
  void FetchFailFiles();
  // "刷新": the delivery state of every task of the period.
  void Refresh();
  // "历史" with the rows the list shows now.
  void Export(int rows);
  // "重  发".
  void ResendButton();

  const std::optional<THistoryQuery>& CurrentQuery() const { return query_; }
  const std::optional<THistoryRow>& CurrentRow() const { return row_; }
  const THistoryButtons& Buttons() const { return buttons_; }
  bool Exporting() const { return exporting_; }
  bool Refreshing() const { return refreshing_; }
  // A worker of this page runs, or its result has not reached the window
  // thread yet.
  bool Busy() const;

 private:
  struct Task;
  using Work = std::function<std::function<void()>(std::stop_token)>;
  // Runs `work` on a worker; the closure it
  // returns runs on the window thread while this controller lives and,
  // when `generation` is given, while it is still that counter's value.
  void RunOnWorker(Work work, const std::uint64_t* generation = nullptr);
  void Reap();
  void Load(const THistoryQuery& query, const std::string& select_id);
  void ShowDetailsOf(const THistoryRow& row);
  void SetRowButtons(const THistoryButtons& buttons);
  void Inform(const std::string& text, int icon);
  void EndExport(const std::string& error);

  Services services_;
  Dispatcher& dispatcher_;
  TSMSHistoryView& view_;
  std::optional<THistoryQuery> query_;
  std::optional<THistoryRow> row_;
  THistoryButtons buttons_;
  bool shown_ = false;
  std::optional<std::pair<std::string, THistoryStatusKind>> reload_status_;
  bool exporting_ = false;
  bool refreshing_ = false;
  std::uint64_t details_generation_ = 0;
  int undelivered_ = 0;  // workers whose result has not reached the window thread
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::unique_ptr<Task>> tasks_;
};

}  // namespace quillon
