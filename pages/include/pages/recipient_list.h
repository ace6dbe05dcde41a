// The recipient list of the send pages without its window: the numbers a
// group tree node stands for, the list tools, the customer search, the
// number imports from text files and worksheets, saving the list to a file
// or to a new customer group, and the hidden tools (segments, a file of
// numbers to drop, the provider's blacklist check).
//
// The list itself is the page's memo: the controller reads and rewrites it
// through the view. One controller serves both pages that carry the panel;
// what differs between them is the variant table.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/login_state.h"
#include "core/db/group_tree.h"
#include "core/db/sqlite.h"
#include "core/send/batched_checks.h"
#include "core/send/send_env.h"
#include "core/ui/dispatcher.h"
#include "pages/cust_select_list.h"
#include "pages/send_hold.h"

namespace quillon {

class TDataM;

// What the group-send and WAP-push pages do differently with the panel.
struct TRecipientVariant {
  // Operator types of the typed-number check and the format filter.
  std::string OperatorTypes = "0";
  // The refused typed number names the operators the page accepts, and the
  // tab caption does too.
  bool OperatorNote = false;
  // The customer search de-duplicates the whole list with its message;
  // otherwise it appends only numbers not yet in the list.
  bool SearchDeduplicates = true;
  // chkAutoSame ticked and disabled.
  bool AutoSameFixed = true;
  // The panel's progress bar while a worksheet loads.
  bool WorksheetProgress = false;
  // The segment, blacklist and project tools exist (hidden or not).
  bool ListTools = true;
  // The blacklist check is a button of the tool bar ("黑名单").
  bool BlackCheckShown = false;
};

TRecipientVariant GroupSendRecipients();
// `operator_types`: the WAPSect SectName setting.
TRecipientVariant WapPushRecipients(std::string_view operator_types);
// `operator_types`: the MMSSect SectName setting.
TRecipientVariant MmsRecipients(std::string_view operator_types);

// "收件人", or "收件人(目前只支持移动手机号用户)" with the operator note.
std::string RecipientCaption(const TRecipientVariant& variant);
// "您输入的手机号码有误，请重新输入！", with the operator note when the
// variant carries it.
std::string TypedNumberRefusal(const TRecipientVariant& variant);

// Texts of the panel.
inline constexpr const char* kChooseNodeText = "请您先选择一个组节点！";
inline constexpr const char* kCustomerNoNumberText = "您所选择的客户无手机号码信息!";
inline constexpr const char* kEnterConditionText = "请您输入查询条件!";
inline constexpr const char* kBadGroupText = "您选择的分组信息有误,请刷新客户分组信息!";
inline constexpr const char* kAppendQuestionText = "是否追加到已有列表？";
inline constexpr const char* kNoNumbersReadText = "未能读取到手机号码！";
inline constexpr const char* kNothingToFilterText = "未发现过滤的短信号码，请确认！";
inline constexpr const char* kNoFilterNeededText = "您当前的号码列表不需要过滤!";
inline constexpr const char* kClearQuestionText = "您确认清空当前的发送列表？";
inline constexpr const char* kEmptyListText = "号码列表不能为空!";
inline constexpr const char* kInvalidInListText = "您的号码列表中有不正确的手机号码，请您先进行号码过滤！";
inline constexpr const char* kEnterGroupNameText = "请您输入客户分组的名称！";
inline constexpr const char* kBlackCheckingText = "正在进行黑名单检测,请稍后...";
inline constexpr const char* kBlackCleanText = "黑名单检查未发现问题！";
inline constexpr const char* kImportFileFilter =
    "文本文件(*.txt);;Excel文件(*.xls *.xlsx);;所有文件(*)";

inline constexpr const char* kReadingNumbersText = "正在读取客户号码,请稍候...";
inline constexpr const char* kSavingGroupText = "正在保存到分组,请稍候...";

// A statement that gives a PhoneNum column, with its values.
struct TNumberQuery {
  std::string Sql;
  db::Values Values;
};

// The numbers behind a node: the root all customers, a customer itself, a
// group its customers and those of every group below it. The IDs are bound;
// an ID that is no number stands for -1 (nobody).
TNumberQuery NodeNumbersQuery(const TTreeNode& node);
// The query's numbers, customers without one left out. Errors throw
// db::Error.
std::vector<std::string> QueryNumbers(db::Connection& db, const TNumberQuery& query);
std::vector<std::string> NodeNumbers(db::Connection& db, const TTreeNode& node);

// The customers behind a node with their whole card, in the picker's
// columns (TCustQuery): the same node condition as NodeNumbersQuery.
TCustQuery NodeCustomersQuery(const TTreeNode& node);

// The customer search: name or number containing the trimmed text.
TCustQuery CustomerSearchQuery(std::string_view text);
// The customers of one group, or of all for the root (selective add).
TCustQuery GroupCustomersQuery(const TTreeNode& node);

// The list with `numbers` appended at its end, one per line; the whole list
// sorted without repeats when `dedup` is set. `message` gets the
// de-duplication message when lines went.
std::string AppendNumbers(std::string_view list, const std::vector<std::string>& numbers, bool dedup,
                          std::string* message = nullptr);

// The mobile numbers of a file the user chose: the lines of a ".txt" file
// (any letter case) that pass the number check, read by the text-file rule
// (UTF-8 with or without byte-order mark, UTF-16 with one, else GBK); of
// any other file the accepted numbers of its first worksheet. Throws
// SheetError when the file cannot be read (SheetStopped when stopped).
bool IsTextFileName(std::string_view path);
std::vector<std::string> NumbersOfTextBytes(std::string_view bytes);
std::vector<std::string> ReadNumbersFile(const std::string& path, const T3GInfo& login,
                                         const std::function<void(std::size_t, std::size_t)>& progress = {},
                                         std::stop_token stop = {});

// The batched blacklist check's answer.
struct TBlacklistAnswer {
  bool Passed = false;
  std::string Message;
  std::string BlackNumbers;  // comma-separated
};
// The provider's batched blacklist check over `env`, off the window thread;
// a stop request on the token ends it at once.
using TBlacklistAnswerCheck = std::function<TBlacklistAnswer(std::stop_token, const std::vector<std::string>&)>;
TBlacklistAnswerCheck ProviderBlacklistCheck(TSendEnv env);

// What the panel sees of its window. The view implements it; tests record.
class TRecipientView {
 public:
  virtual ~TRecipientView() = default;
  // MemoSendList as it stands.
  virtual std::string ListText() const = 0;
  virtual void SetListText(const std::string& text) = 0;
  virtual bool AutoSame() const = 0;
  // After a typed number: cleared and focused when taken, focused when not.
  virtual void FocusTypedNumber(bool clear) = 0;
  // A worksheet loading: shown with `done` of `total`, hidden at the end.
  virtual void ShowLoading(bool on, std::size_t done, std::size_t total) = 0;
  // While work on the list runs off the window thread: the list and its
  // tools take no input (the tree's ticks wait their turn).
  virtual void SetBusy(bool on) = 0;
  // The list being saved as a group: `done` of `total` numbers stored.
  virtual void ShowProgress(bool on, std::size_t done, std::size_t total) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  // Loads the group tree again (after the address book changed).
  virtual void RefreshTree() = 0;
};

class TRecipientList {
 public:
  struct Services {
    TDataM* Data = nullptr;
    std::function<T3GInfo()> Login;
    // As TSmsSendController's: 1-based button of the preset.
    std::function<int(const std::string& text, int preset, int icon)> MsgBox;
    // Caption and prompt; the typed text, nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& caption, const std::string& prompt)> InputBox;
    std::function<std::optional<std::string>()> ChooseOpenFile;
    std::function<std::optional<std::string>()> ChooseSaveFile;
    // The customer picker: the numbers of the ticked customers after OK.
    std::function<std::optional<std::vector<std::string>>(const TCustQuery& query, const std::string& title)>
        PickCustomers;
    // The number-segment window: its numbers after OK.
    std::function<std::optional<std::string>()> ChooseSegments;
    // Off the window thread (ProviderBlacklistCheck).
    TBlacklistAnswerCheck CheckBlacklist;
    // The blacklist notice; true for "过滤".
    std::function<bool(const std::string& black_numbers)> ShowBlackNotice;
    // Every page's address-book flag set; this page's own cleared (its
    // tree is loaded again at once).
    std::function<void()> SetCustomerDataChanged;
    std::function<void()> ClearCustomerDataChanged;
    // On while a worksheet's numbers load, off when they are in or the
    // file failed: the program's import flag (the main window's close
    // question reads it) and its navigation follow.
    std::function<void(bool loading)> WorksheetLoading;
    // The main window's hand-offs wait while work rewrites the list: the
    // list it writes back is the one it read when it started.
    THoldHandOffs HoldHandOffs;
  };

  TRecipientList(TRecipientVariant variant, Services services, Dispatcher& dispatcher, TRecipientView& view);
  ~TRecipientList();
  TRecipientList(const TRecipientList&) = delete;
  TRecipientList& operator=(const TRecipientList&) = delete;

  const TRecipientVariant& Variant() const { return variant_; }
  const Services& services() const { return services_; }
  // Work on the list under way off the window thread (a node's numbers, a
  // worksheet, a save, the blacklist check), or ticks waiting their turn.
  bool Busy() const { return runner_.Busy() || !node_jobs_.empty(); }

  // Ticking and unticking a node (also popAdd and popDelSelect): the
  // node's numbers are read off the window thread and the list follows
  // when they come; ticks made meanwhile follow in their order.
  void AddNodeNumbers(const TTreeNode* node);
  void RemoveNodeNumbers(const TTreeNode* node);
  // Double-click and popAddMan. False when no node was given or the list
  // is busy.
  bool AddCustomerNode(const TTreeNode* node);
  // popDelAll and btnClear: true when the list was emptied.
  bool ClearList();
  void SearchCustomers(std::string_view text);
  void SelectiveAdd(const TTreeNode* node);

  // popOpenTxt.
  void ImportNumbers();
  // The question and texts after the numbers of a file were read.
  void FinishImport(const std::vector<std::string>& numbers);

  // btnAddNo: true when the number was taken.
  bool AddTypedNumber(std::string_view text);
  void FilterList();
  void RemoveDuplicates();   // btnSame
  void AutoSameTicked();     // chkAutoSame clicked
  bool SaveToFile();         // MenuItem1
  // N5 and lbAddToGrp: true when the save started; the group is written off
  // the window thread with its progress shown, and the outcome said when
  // it ends.
  bool SaveToGroup();
  void AddSegments();        // btnSect
  void RemoveFileNumbers();  // btnBlock
  void CheckBlacklist();     // btnBlackCheck

 private:
  std::string List() const;
  void SetList(const std::string& text);
  void Warn(const std::string& text);
  void Inform(const std::string& text);
  T3GInfo Login() const;
  // Reads the file: a text file at once, a worksheet off the window thread;
  // `then` gets the numbers on the window thread.
  void ReadFileThen(const std::string& path, std::function<void(std::vector<std::string>)> then);
  // Runs `work` off the window thread with the list busy; `done` gets its
  // answer on the window thread. False while other work runs. `work` gets
  // the worker's stop token, raised when the list is destroyed.
  template <typename R>
  bool RunOff(const std::string& status, std::function<R(std::stop_token)> work, std::function<void(R)> done);
  // Starts the first tick that waits, unless work runs.
  void RunNodeJobs();
  // Posts `done` of `total` to ShowProgress, unless the list is gone.
  std::function<void(std::size_t done, std::size_t total)> ProgressPoster();

  struct TNodeJob {
    TNumberQuery Query;
    bool Add = true;
  };

  TRecipientVariant variant_;
  Services services_;
  Dispatcher& dispatcher_;
  TRecipientView& view_;
  std::shared_ptr<bool> alive_;  // progress posts hold it
  std::deque<TNodeJob> node_jobs_;
  THandOffGuard hand_offs_;
  TOffThreadCheck runner_;
};

}  // namespace quillon
