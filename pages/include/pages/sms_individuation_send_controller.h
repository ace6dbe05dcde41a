// The personalised page without its window: one text with labels such as
// {客户名称} becomes one message per recipient. The customer tab's
// recipients are customers picked from the group tree or by search; the
// Excel tab's are the rows of a worksheet; the spreadsheet add-in's
// personalised hand-off arrives on the customer tab as a ready preview.
// Each tab previews its messages, replaces the words the provider refuses,
// and sends them through the personalised-send agent now or at a set time.
//
// Everything the page talks to comes in as a function, so that the checks
// run in tests against fakes and in the program against the services.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/config/numbers.h"
#include "core/config/records.h"
#include "core/db/group_tree.h"
#include "core/db/sqlite.h"
#include "core/send/appagent.h"
#include "core/send/batched_checks.h"
#include "core/sheet/workbook.h"
#include "pages/agent_failure.h"
#include "pages/agent_page_services.h"
#include "pages/cust_select_list.h"
#include "pages/send_hold.h"

namespace quillon {

class Dispatcher;

enum class TPerTab { kCustomer = 0, kExcel = 1 };
inline constexpr int kPerTabCount = 2;

// The send kinds the records keep, one per tab.
inline constexpr const char* kPerCustomerKind = "CustPerson";
inline constexpr const char* kPerExcelKind = "CustExcel";

// Texts of the page.
inline constexpr const char* kPerChooseCustomersText = "请您选择要发送的客户信息!";
inline constexpr const char* kPerPreviewingText = "正在进行内容预览,请稍后...";
inline constexpr const char* kPerBlackCheckingText = "正在进行黑名单检测,请稍后...";
inline constexpr const char* kPerBlackInListText = "您的发送列表中含有黑名单，请先进行黑名单检查后再发送！";
inline constexpr const char* kPerBlackCleanText = "黑名单检查未发现问题！";
inline constexpr const char* kPerCustomerExistsText = "您所选择的客户信息已经存在!";
inline constexpr const char* kPerAgentRunningText = "当前已有一个发送任务在进行!";
inline constexpr const char* kPerBadSelectionText = "您选择的客户信息手机号码有误，请重新选择！";
inline constexpr const char* kPerBadHandOffText = "您的发送列表中有不正确的手机号码，请您进行过滤操作！";
inline constexpr const char* kPerBalanceCheckingText = "正在进行余额检测,请稍后...";
inline constexpr const char* kPerAgentBusyText = "当前有短信任务正在发送中,请您稍候...";
inline constexpr const char* kPerSendingText = "短信正在发送,请稍后...";
inline constexpr const char* kPerReplaceHintText = "您可以将非法词语进行替换后再进行发送!";
inline constexpr const char* kPerIllegalContentText = "内容中含有非法字符";
inline constexpr const char* kPerResendLaterText = "您可以稍后在历史日志中选择断线重发!";
inline constexpr const char* kPerClearListText = "您确认清空当前的发送列表？";
inline constexpr const char* kPerClearPreviewText = "您确认清空当前的预览列表？";
inline constexpr const char* kPerClearContentText = "您确认清空当前的短信内容？";
inline constexpr const char* kPerEmptyListText = "号码列表不能为空!";
inline constexpr const char* kPerEnterGroupNameText = "请您输入客户分组的名称！";
inline constexpr const char* kPerReadingCustomersText = "正在读取客户信息,请稍候...";
inline constexpr const char* kPerNoExcelNumbersText = "获取手机号码失败，请您确认您导入的Excel资料格式是否正确！";

// The labels of the customer tab's "插入标签", in the box's order (after
// "--插入标签--").
const std::vector<std::string>& PersonalLabels();

// "[mark]" for a signature that is not blank once trimmed, else nothing.
std::string PerSignature(std::string_view mark);
// "内容预览", or "内容预览(n)" with rows.
std::string PerPreviewCaption(std::size_t rows);
// "已选客户: n".
std::string PerSelectedText(std::size_t count);

// One customer's text: each customer label filled from the card in one
// pass ({发送时间} with `now_text`), a label naming nothing kept, the
// result trimmed.
std::string FillCustomerLabels(std::string_view text, const TSMSSelectData& customer, const std::string& now_text);

// A preview row: the content counted by CountSMS.
TPerSendInfo MakePerSendInfo(std::string number, std::string name, std::string content, int page_length);

// What a customer preview is built from.
struct TPerPreviewInput {
  std::string Content;  // the memo as typed
  std::string Mark;     // the signature box as typed
  std::vector<TSerWordInfo> Replacements;
  TLocalTime Now;
  int PageLength = 70;
  TOperatorPrefixes Prefixes = TOperatorPrefixes::Defaults();
};
// One row per selected customer whose number is a mobile number of any
// operator, in selection order: (memo trimmed + signature) with the labels
// filled, then the replacements applied.
std::vector<TPerSendInfo> BuildCustomerPreview(const std::vector<TSMSSelectData>& selection,
                                               const TPerPreviewInput& input);

// The add-in's personalised hand-off: lines "number\^@^\text" (the number
// before the first separator, the text after it, both trimmed). A line
// without the separator, with an empty part or a number that is no mobile
// number counts as bad.
struct THandOffPreview {
  std::vector<TPerSendInfo> Rows;
  int Lines = 0;
  int Bad = 0;
};
THandOffPreview BuildHandOffPreview(std::string_view text, const TPerPreviewInput& input);
// "Excel导入号码%d个。" or "Excel导入号码%d个，过滤出不正确号码%d个。".
std::string HandOffCountText(const THandOffPreview& preview);

// The agent's entries, one per preview row in order.
std::vector<TSMSSendInfo> PerSendEntries(const std::vector<TPerSendInfo>& rows);

// The job a send hands to the agent.
struct TPerJob {
  std::string SendKind;
  std::string Content;   // the memo, trimmed, control characters made blanks
  std::string Mark;      // "[mark]" or nothing
  std::string Schedule;  // empty: now
};
// Fills the agent's task and files (a new record, the given send-list
// file) from the rows; the callbacks are left to the caller.
void FillAgent(TSMSAppagent& agent, const std::string& record_id, const std::vector<TPerSendInfo>& rows,
               const TPerJob& job, const std::string& log_file);

// ---- the Excel tab

// The Excel tab's worksheet as the user left it: the loaded cells with his
// edits, less the rows he (or the blacklist filter) deleted. Row 0 holds the
// column titles.
class TPerSheet {
 public:
  TPerSheet() = default;
  explicit TPerSheet(TSheet sheet);
  bool Loaded() const { return static_cast<bool>(sheet_); }
  std::size_t RowCount() const { return rows_.size(); }
  std::size_t ColumnCount() const { return columns_; }
  std::string Cell(std::size_t row, std::size_t col) const;
  void SetCell(std::size_t row, std::size_t col, std::string text);
  // Deletes the rows (of RowCount()) for which `drop(row)` holds; the
  // number deleted.
  std::size_t DeleteRows(const std::function<bool(std::size_t row)>& drop);
  // The titles of row 0, one per column (empty ones included).
  std::vector<std::string> Titles() const;

 private:
  std::shared_ptr<const TSheet> sheet_;
  std::vector<std::size_t> rows_;  // the loaded sheet's rows still shown
  std::size_t columns_ = 0;
  std::map<std::pair<std::size_t, std::size_t>, std::string> edits_;  // by loaded row and column
};

// The sheet column a mapping entry "n - title" names: the decimal text
// before " - "; -1 when it is no number.
int MappingEntryColumn(std::string_view entry);

// The mapping boxes' items: every non-empty title, with the sheet column
// each item stands for (so that an empty title never shifts a mapping).
struct TMappingItems {
  std::vector<std::string> Items;
  std::vector<int> Columns;
};
TMappingItems MappingBoxItems(const std::vector<std::string>& titles);

// One row's text: each column title's label "{title}" filled in one pass
// with that row's cell of the column (the first column of a title), shaped
// by the mapping: a title that occurs in the name entry trimmed of blanks
// and "?", else one that occurs in the phone entry without "?"; the result
// trimmed.
std::string FillColumnLabels(std::string_view text, const std::vector<std::string>& titles,
                             const std::vector<std::string>& values, std::string_view name_entry,
                             std::string_view phone_entry);

// What an Excel preview is built from.
struct TExcelPreviewInput {
  TPerPreviewInput Text;
  std::vector<std::string> Titles;
  std::string NameEntry, PhoneEntry;
};
// One row per sheet row (1 .. last) whose phone cell, trimmed and without
// "?", is a mobile number of any operator.
// `sheet_rows`, when given, gets each preview row's sheet row.
std::vector<TPerSendInfo> BuildExcelPreview(const TPerSheet& sheet, const TExcelPreviewInput& input,
                                            std::vector<std::size_t>* sheet_rows = nullptr);

// The customers of a tree node, read off the window thread: the query and
// whether they join the selection or leave it.
struct TNodeCustomersJob {
  TCustQuery Query;
  bool Add = true;
};

// What the page sees of the window around it. The view implements it; the
// tests record it.
class TSMSIndividuationSendView {
 public:
  virtual ~TSMSIndividuationSendView() = default;
  // The selection changed; `count_text` is "已选客户: n" (empty for none).
  virtual void SelectionChanged(const std::string& count_text) = 0;
  // The whole tree unticked (the selection was emptied).
  virtual void UncheckTree() = 0;
  // The group tree read again (a group was saved).
  virtual void ReloadTree() = 0;
  virtual void PreviewChanged(TPerTab tab, const std::string& caption) = 0;
  virtual void ShowPreviewTab(TPerTab tab) = 0;
  virtual void ShowSendTab(TPerTab tab) = 0;
  virtual void ShowStatus(TPerTab tab, const std::string& text) = 0;
  virtual void SetContent(TPerTab tab, const std::string& text) = 0;
  virtual void FocusContent(TPerTab tab, std::optional<TWordSelection> selection) = 0;
  virtual void FocusMark(TPerTab tab) = 0;
  // Both signature boxes; `clear` empties the customer tab's text too.
  virtual void SetMarks(const std::vector<std::string>& marks) = 0;
  virtual void ClearMark(TPerTab tab) = 0;
  // Empty words: the panel hidden and emptied.
  virtual void ShowReplacePanel(TPerTab tab, const std::string& words) = 0;
  virtual void AddSendInfo(TPerTab tab, const std::string& line) = 0;
  virtual void ClearSendInfo(TPerTab tab) = 0;
  // Maximum 0: the bar hidden and reset.
  virtual void SetProgress(TPerTab tab, long long position, long long maximum) = 0;
  // The schedule label; empty: collapsed.
  virtual void SetSchedule(TPerTab tab, const std::string& text) = 0;
  // The tab's two send buttons, while checks run.
  virtual void SetSendButtonsEnabled(TPerTab tab, bool on) = 0;
  // A send of the tab runs: its send buttons and left side are off.
  virtual void SetSendRunning(TPerTab tab, bool running) = 0;
  // The hand-off state of the customer tab.
  virtual void SetHandOffState(bool on) = 0;
  // From the first check of a send to its submission (or its refusal):
  // the selection, the tree, the texts, the previews and their tools and
  // the Excel tab take no edits, so that what is sent is what was checked.
  virtual void SetFormLocked(bool /*locked*/) {}
  // The hourglass over the window while work runs.
  virtual void SetBusy(bool busy) = 0;
  // The Excel tab: a worksheet loading (`done` of `total`), and the tab
  // locked meanwhile; off at the end, whatever the outcome.
  virtual void ShowSheetLoading(bool /*on*/, std::size_t /*done*/, std::size_t /*total*/) {}
  // The sheet's cells changed as a whole (loaded, rows deleted).
  virtual void SheetChanged() {}
  // A sheet was loaded: the mapping boxes' items (after their item 0), the
  // label box's titles, the memo emptied.
  virtual void SetSheetColumns(const std::vector<std::string>& /*mapping_items*/,
                               const std::vector<std::string>& /*titles*/) {}
};

class TSMSIndividuationSendController {
 public:
  // The provider side (agent_page_services.h) and the window's part.
  struct Services : TAgentPageServices {
    // A connection of its own for a worker: the customers of a node, a
    // group saved.
    std::function<db::Connection()> OpenWorkerDb;
    // 1-based button of MsgBox's preset; icons as gui/msg_box.h numbers them.
    std::function<int(const std::string& text, int preset, int icon)> MsgBox;
    // "保存到分组": the name typed, nothing when cancelled.
    std::function<std::optional<std::string>()> AskGroupName;
    // The blacklist notice; true when the user chose "过滤".
    std::function<bool(const std::string& numbers)> ShowBlacklistNotice;
    // The invalid numbers' notice; true when the user chose "过滤".
    std::function<bool(const std::string& numbers)> ShowInvalidNumbers;
    // The customer picker over the query: the ticked customers after OK.
    std::function<std::optional<std::vector<TSMSSelectData>>(const TCustQuery& query)> PickCustomers;
    std::function<std::optional<std::string>()> ChooseTemplate;
    // The schedule dialog: "yyyy-mm-dd hh:nn:ss", nothing when cancelled.
    std::function<std::optional<std::string>()> ChooseSendTime;
    std::function<void(bool)> SetNavigationEnabled;
    std::function<void()> RefreshBalance;
    std::function<void()> SetHistoryChanged;
    // The program's "an agent sends" flag: read by the close query, and
    // here, since another page's agent may hold it.
    std::function<bool()> AgentSendRunning;
    std::function<void(bool)> SetAgentSendRunning;
    // Holds (true) or releases (false) one count of the status object's
    // sending count.
    std::function<void(bool)> SetSending;
    // The program's hand-off mode ("ExcelPer" during a personalised hand-off).
    std::function<std::string()> HandOffMode;
    std::function<void()> ClearHandOffMode;
    // A group was saved: the other pages' trees read it again.
    std::function<void()> CustomerDataChanged;
    // "下载模板": the save dialog (nothing when cancelled), the template
    // written under a name (the path written, nothing on failure), and the
    // file opened by the desktop.
    std::function<std::optional<std::string>()> ChooseTemplatePath;
    std::function<std::optional<std::string>(const std::string& path)> SaveTemplate;
    std::function<void(const std::string& path)> OpenFile;
    // The sheet chooser over a workbook's sheet names: the chosen index.
    std::function<std::optional<int>(const std::vector<std::string>& names)> ChooseWorksheet;
    // The main window's hand-offs wait while a token lives: the page takes
    // one while its own checks and reads run.
    THoldHandOffs HoldHandOffs;
  };

  // `dispatcher` brings off-thread work back and carries the agent's
  // callbacks; it and `view` outlive the controller.
  TSMSIndividuationSendController(Services services, Dispatcher& dispatcher, TSMSIndividuationSendView& view);
  // Aborts a running agent and waits for its worker; work under way is
  // waited for and its answer dropped.
  ~TSMSIndividuationSendController();
  TSMSIndividuationSendController(const TSMSIndividuationSendController&) = delete;
  TSMSIndividuationSendController& operator=(const TSMSIndividuationSendController&) = delete;

  // At creation: lists emptied, captions and status lines reset, the
  // signatures loaded.
  void Start();

  // The memo and signature box of each tab as the view holds them.
  std::string Content[kPerTabCount];
  std::string Mark[kPerTabCount];

  // ---- the selection (customer tab)
  const std::vector<TSMSSelectData>& Selection() const { return *selection_; }
  bool IsSelected(const std::string& number) const { return by_number_.count(number) > 0; }
  // A node's customers with their whole card, read off the window thread;
  // jobs run in the order they were asked for.
  void AddNodeCustomers(const TTreeNode* node);
  void RemoveNodeCustomers(const TTreeNode* node);
  // Double click or "添加号码到列表" on a customer node: the customer
  // joins the selection, or is named as selected already. True when the
  // node is a customer's (the view ticks it, in both cases).
  bool AddCustomerNode(const TTreeNode* node);
  // The search box: the picker over customers whose name or number holds
  // the text.
  void Search(const std::string& text);
  // "删除选中记录" with the selection's rows.
  void RemoveSelected(std::vector<std::size_t> rows);
  // "清空" / "从列表中移除全部".
  void ClearSelection();
  // "保存到一个分组".
  void SaveAsGroup();
  // Customers read or a group being saved.
  bool Working() const { return runner_.Busy() || !node_jobs_.empty(); }

  // ---- the previews
  const std::vector<TPerSendInfo>& Preview(TPerTab tab) const { return preview_[Index(tab)]; }
  const std::vector<TSerWordInfo>& Replacements(TPerTab tab) const { return replaces_[Index(tab)]; }
  const std::vector<std::string>& FilteredNumbers() const { return filtered_; }
  // "内容预览" of the customer tab.
  void PreviewButton();
  // "黑名单检查".
  void BlacklistButton();
  void TemplateButton(TPerTab tab);
  void ClearContentButton(TPerTab tab);
  // "删除选中记录" of a preview: outside a hand-off the customer leaves
  // the selection too, so that the send (which builds the preview again)
  // leaves it out.
  void DeletePreviewRow(TPerTab tab, std::size_t row);
  void ClearPreviewButton(TPerTab tab);
  // "过 滤".
  void FilterPreviewButton();
  // The replacement panel's "替换" with the words it shows.
  void ReplaceButton(TPerTab tab, const std::string& words, const std::string& replacement);

  // ---- the Excel tab
  // The file chosen in the open dialog: its sheet (chosen when there are
  // several) loaded off the window thread.
  void SelectFile(const std::string& path);
  // A loaded sheet takes the tab (also for tests).
  void SetSheet(std::string path, TSheet sheet);
  const TPerSheet& Sheet() const { return sheet_; }
  const std::string& SheetPath() const { return sheet_path_; }
  // An edit of a cell; refused (false) while a send holds the form.
  bool SetCell(std::size_t row, std::size_t col, std::string text);
  // The mapping boxes changed to item `item` (0: none).
  void ChoosePhoneColumn(int item);
  void ChooseNameColumn(int item);
  const std::string& PhoneEntry() const { return phone_entry_; }
  const std::string& NameEntry() const { return name_entry_; }
  // "下载模板".
  void CreateModelButton();
  // "内容预览" and "黑名单检测" of the Excel tab.
  void ExcelPreviewButton();
  void ExcelBlacklistButton();
  // A sheet is loading.
  bool Loading() const { return loading_; }

  // ---- the hand-off
  // False (nothing changes) while a send of the page is checked or runs,
  // or while the page's own work runs (a check, a preview being built,
  // customers being read, a sheet loading), whose answer would replace the
  // hand-off's rows: the main window keeps hand-offs waiting until then,
  // and keeps the hand-off's file until the page has taken its rows.
  bool LoadExcelText(const std::string& text);
  // "取消": the hand-off ends.
  void ClearSendList();
  bool HandOffState() const { return hand_off_state_; }
  const std::string& HandOffText() const { return hand_off_text_; }

  // ---- the send
  void SendNow(TPerTab tab) { SendButton(tab, false); }
  void SendByTime(TPerTab tab) { SendButton(tab, true); }
  // A send of the page runs.
  bool Running() const { return running_tab_.has_value(); }
  std::optional<TPerTab> RunningTab() const { return running_tab_; }
  // A web check runs (the page is busy).
  bool Checking() const { return checks_.Busy() || failure_.Deciding(); }
  // From the first check of a send to its submission (or its refusal).
  bool FormLocked() const { return hold_.Held(); }
  // The page's own work runs: what it reads and writes back would write
  // over a hand-off landing meanwhile.
  bool OwnWork() const;
  TSMSAppagent* Agent() { return agent_.get(); }
  const TAgentFailureDialog& Failure() const { return failure_; }

  // The agent's callbacks, also for tests.
  void OnAgentProgress(const std::string& report, long long position, long long succeeded, long long failed);
  void OnAgentFinish();
  void OnAgentFail(TSMSAppagent& agent, const std::string& message, long long succeeded);

  // What FillAgent gets for a tab's text and signature.
  static TPerJob JobOf(TPerTab tab, const std::string& content, const std::string& mark, const std::string& schedule);

 private:
  static int Index(TPerTab tab) { return static_cast<int>(tab); }
  bool HandOffMode() const;
  int PageLength() const;
  T3GInfo Login() const;
  TServerSettings Settings() const;
  TOperatorPrefixes Prefixes() const;
  TPerPreviewInput PreviewInput(TPerTab tab) const;
  void Warn(const std::string& text);
  void Inform(const std::string& text);
  int Ask(const std::string& text, int preset);

  void AddSelection(std::vector<TSMSSelectData> customers);
  void RemoveNumbers(const std::vector<std::string>& numbers);
  void RemoveKeys(const std::unordered_set<std::string>& keys);
  void RebuildIndex();
  std::vector<TSMSSelectData>& MutableSelection();
  void SelectionChanged();
  void RunNodeJobs();
  void SetPreview(TPerTab tab, std::vector<TPerSendInfo> rows);

  // What a blacklist check from a button came to: passed, stopped (found
  // numbers left in, or a failure), or found numbers filtered away.
  enum class TBlackOutcome { kPassed, kStopped, kFiltered };
  // The blacklist check of a tab's numbers as they stand, with the notice
  // and its "过滤" when `offer_filter`; `done` runs after it.
  void CheckBlackList(TPerTab tab, bool success_message, bool offer_filter, std::function<void(TBlackOutcome)> done);
  // Runs the provider's check of `numbers` (and of the numbers of
  // `selection`, read on the worker): only mobile numbers are asked about.
  void RunBlacklistCheck(TPerTab tab, std::vector<std::string> numbers,
                         std::shared_ptr<const std::vector<TSMSSelectData>> selection,
                         std::function<void(TBlacklistCheck)> answer);
  // The content check of `text` (a memo and its signature); a refused word
  // is looked for in `memo`. `done(passed)`.
  void CheckContent(TPerTab tab, const std::string& text, const std::string& memo, std::function<void(bool)> done);

  // What a send checks and submits: the tab's form as it stood at the
  // first check. Every check reads it, and the job is built from it.
  struct TSendForm {
    TPerTab Tab = TPerTab::kCustomer;
    std::string RecordID, Schedule;
    std::string Content, Mark;
    std::vector<TSerWordInfo> Replacements;
    bool HandOff = false;
    // The customer tab outside a hand-off.
    std::shared_ptr<const std::vector<TSMSSelectData>> Selection;
    // The Excel tab.
    TPerSheet Sheet;
    TExcelPreviewInput Excel;
    // The hand-off's preview; once built, the rows the checks read and
    // the send takes.
    std::vector<TPerSendInfo> Rows;
  };
  // The first check of a send: the tab's form held (false while a send of
  // the page still runs).
  bool BeginSend(TPerTab tab, const std::string& record_id, const std::string& schedule);
  // A check refused the send: the hold goes, the schedule label collapses,
  // `text` (if any) is shown.
  void Refuse(const std::string& text);
  TPerPreviewInput HeldInput() const;

  void SendButton(TPerTab tab, bool timed);
  bool CheckSelectedNumbers();
  void StartSend();
  void CheckHeldContent();
  void BuildHeldRows();
  void CheckRows();
  void CheckBalance();
  void PrepareAgent();
  void Submit();
  void StopSend(TSMSAppagent& agent, const std::string& message, long long succeeded);
  // The send is over: hand-off left, holds released, controls back; the
  // caller ends the hold last.
  void EndRun();
  void EndHandOff();
  void SetChecking(TPerTab tab, bool on);
  static std::int64_t MessageCount(const std::vector<TPerSendInfo>& rows);

  Services services_;
  Dispatcher& dispatcher_;
  TSMSIndividuationSendView& view_;

  // Shared with a preview built off the window thread; changed through
  // MutableSelection().
  std::shared_ptr<std::vector<TSMSSelectData>> selection_ = std::make_shared<std::vector<TSMSSelectData>>();
  std::unordered_map<std::string, std::size_t> by_number_;
  std::deque<TNodeCustomersJob> node_jobs_;

  // The Excel tab's checks of the file and the mapping, in their order;
  // true when they pass.
  bool CheckExcelMapping();
  // The mobile numbers of the phone column (`phone_entry`) of a sheet.
  std::vector<std::string> ExcelNumbers(const TPerSheet& sheet, const std::string& phone_entry) const;
  // Reads the sheet names (`index` unknown; the chooser asks when there
  // are several) and the sheet, off the window thread.
  void LoadOffThread(const std::string& path, std::optional<std::size_t> index);
  void EndLoading();
  TExcelPreviewInput ExcelInput() const;

  TPerSheet sheet_;
  std::string sheet_path_;
  std::vector<int> box_columns_;
  std::vector<std::size_t> excel_rows_;  // the sheet row of each Excel preview row
  std::string phone_entry_, name_entry_;
  int phone_item_ = 0, name_item_ = 0;
  bool loading_ = false;
  std::jthread loader_;

  std::vector<TPerSendInfo> preview_[kPerTabCount];
  std::vector<TSerWordInfo> replaces_[kPerTabCount];
  std::vector<std::string> filtered_;
  std::string hand_off_text_;
  bool hand_off_state_ = false;

  TSendHold<TSendForm> hold_;
  std::optional<TPerTab> running_tab_;
  long long total_ = 0;
  bool holding_ = false;
  // The page's liveness token: the agent's callbacks reach the page only
  // while it lives.
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
  std::unique_ptr<TSMSAppagent> agent_;
  TOffThreadCheck checks_;
  TOffThreadCheck runner_;  // the selection's database work
  TAgentFailureDialog failure_;

  // Hand-offs wait while the page's own work runs: from the start of a
  // check, a read or a question whose answer writes the lists back, to the
  // end of the answer (which may ask the user and start the next check).
  class TOwnWork {
   public:
    explicit TOwnWork(TSMSIndividuationSendController& page);
    ~TOwnWork();
    TOwnWork(const TOwnWork&) = delete;
    TOwnWork& operator=(const TOwnWork&) = delete;

   private:
    TSMSIndividuationSendController& page_;
  };
  void UpdateHandOffs();
  // Runs work on `runner` whose answer counts as the page's own work.
  template <typename R>
  void RunOwn(TOffThreadCheck& runner, const std::string& status, std::function<R(std::stop_token)> work,
              std::function<void(R)> done) {
    runner.Run<R>(status, std::move(work), [this, done = std::move(done)](R result) {
      const TOwnWork answering(*this);
      done(std::move(result));
    });
    UpdateHandOffs();
  }
  int own_work_ = 0;
  THandOffGuard hand_offs_;
};

}  // namespace quillon
