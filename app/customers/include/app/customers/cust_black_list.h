// The company blacklist that the provider keeps, as the address book's
// right-hand panel works on it: the full list and the displayed (filtered)
// list, each entry a number with the name of its customer. The controller
// is Qt-free; the panel (cust_black_list_panel.h) is its view and ties it
// to the process's TSMSBlackList.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/config/numbers.h"
#include "core/config/records.h"
#include "core/db/sqlite.h"
#include "core/sheet/grid_import.h"

namespace quillon {

inline constexpr const char* kBlackQuerying = "正在获取黑名单...";
inline constexpr const char* kBlackAdding = "正在新增黑名单...";
inline constexpr const char* kBlackDeleting = "正在删除黑名单...";
inline constexpr const char* kBlackFailed = "获取黑名单号码失败！";
inline constexpr const char* kBlackInvalidNumber = "您输入的黑名单号码有误！";
inline constexpr const char* kBlackNumberListed = "黑名单号码已经存在！";
inline constexpr const char* kBlackDropListed = "企业黑名单中已经存在该号码!";
inline constexpr const char* kBlackDropInvalid = "您选择客户的手机号码有误！";
inline constexpr const char* kBlackDeleteConfirm = "您确认删除选中的黑名单号码？";
inline constexpr const char* kBlackImportAllFormat = "总共导入%d个黑名单号码，您确认将号码添加到企业黑名单中？";
inline constexpr const char* kBlackImportSomeFormat =
    "总共导入%d个黑名单号码，过滤出%d个不正确的号码，剩余%d个号码，\r\n您确认将号码添加到企业黑名单中？";
inline constexpr const char* kBlackExported = "号码导出完毕！";
inline constexpr const char* kBlackSendEmpty = "请您先添加要发送的客户信息!";
inline constexpr const char* kBlackPersonalEmpty = "请您先添加要发送的记录至右侧号码列表!";
inline constexpr const char* kBlackCaptionFormat = "企业黑名单(%d)";

// A list of entries. The whole list also keeps its numbers in a hash set,
// so that "is it listed" stays fast with 100000 entries; the list on show
// (what the filter lets through) keeps none: making and freeing a set of
// 100000 numbers at each change of the filter cost more than filtering.
class TBlackEntries {
 public:
  explicit TBlackEntries(bool keep_numbers = true) : keep_numbers_(keep_numbers) {}
  const std::vector<TCustAddInfo>& Items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  // Fast only where the numbers are kept.
  bool Has(std::string_view number) const;
  void Assign(std::vector<TCustAddInfo> items);
  void Add(TCustAddInfo entry);
  // Removes every entry whose number is in `numbers`.
  void Remove(const std::unordered_set<std::string>& numbers);

 private:
  bool keep_numbers_;
  std::vector<TCustAddInfo> items_;
  std::unordered_set<std::string> numbers_;
};

// The name of each number: the trimmed name of its first customer in id
// order, empty when no customer has it; one pass over t_PhoneList, so that
// a long answer against a large address book costs one scan. A database
// error throws db::Error.
std::vector<std::string> CustomerNamesOf(db::Connection& db, const std::vector<std::string>& numbers);

// The entries of `numbers` named by CustomerNamesOf (unnamed when `db`
// fails), and those of them that match `filter` (a trimmed text; empty
// matches all): the two lists of a query answer, built off the window
// thread so that showing 100000 of them costs the window a swap.
struct TNamedAnswer {
  TBlackEntries Full, Shown{false};
};
TNamedAnswer NameAnswer(db::Connection* db, std::vector<std::string> numbers, const std::string& filter);
// Whether the entry's number or name holds `filter` (byte-wise).
bool MatchesFilter(const TCustAddInfo& entry, std::string_view filter);

// An import file's counts: `Lines` (n) the lines read, `Kept` (m numbers)
// the ones FilterMobileNumbers with operator types "0" keeps, trimmed.
struct TBlackImport {
  std::size_t Lines = 0;
  std::vector<std::string> Kept;
};
TBlackImport CountBlackImport(std::string_view text, const TOperatorPrefixes& prefixes);
// The import question: empty when nothing is kept.
std::string BlackImportQuestion(const TBlackImport& import);

// The export file's bytes: each displayed number followed by CR LF.
std::string BlackExportText(const std::vector<TCustAddInfo>& entries);

// What the controller asks of its panel. Texts are UTF-8.
class TCustBlackListView {
 public:
  virtual ~TCustBlackListView() = default;
  // The displayed list changed: redraw it and its caption.
  virtual void ListChanged() = 0;
  // The list and its menu items off while busy; lblBlackInfo's text.
  virtual void ShowState(bool busy, const std::string& info) = 0;
  virtual void Alert(const std::string& text) = 0;
  virtual void Inform(const std::string& text) = 0;
  // A question with MsgBox preset 3 (确定/取消) or 6 (发送/取消); true for
  // the first button.
  virtual bool Ask(const std::string& text, int preset) = 0;
  // Selects the add entry's text and focuses it.
  virtual void FocusAddEntry() = 0;
};

// What the controller reaches outside itself; tests fake every entry.
struct TCustBlackListServices {
  // Starts a request of the blacklist client ("query", "add", "delete");
  // its answer comes back through Queried, Added, Deleted or Failed.
  std::function<void(const std::string& numbers, const std::string& operation)> StartRequest;
  // Runs `work` off the window thread on a connection of its own to the
  // user database, then `done` on the window thread; a database error in
  // `work` is caught (what it built so far stays).
  std::function<void(std::function<void(db::Connection&)> work, std::function<void()> done)> RunOnDatabase;
  TOperatorPrefixes Prefixes = TOperatorPrefixes::Defaults();
  // Whether the account may send ("N" in HasModule2 says no) and the
  // no-rights text.
  std::function<bool()> MaySend;
  std::string NoRightText;
  // The host's hand-offs: the numbers one a line to the group-send page;
  // the rows (number, name) to the quick personalised window (may be
  // empty: nothing happens then).
  std::function<void(const std::string& numbers)> SendToGroupPage;
  std::function<void(const std::vector<TImportDataInfo>& rows)> PersonalSend;
};

class TCustBlackList {
 public:
  TCustBlackList(TCustBlackListServices services, TCustBlackListView& view);

  const TBlackEntries& Full() const { return full_; }
  const TBlackEntries& Displayed() const { return displayed_; }
  const std::string& Filter() const { return filter_; }
  bool Busy() const { return busy_; }
  // Format("企业黑名单(%d)", displayed count).
  std::string Caption() const;

  // --- Requests
  void Query();
  // The add entry's text: checked, then added.
  void AddNumber(std::string_view text);
  // A drop of customer numbers dragged from the grid (one a row).
  static bool AcceptsDrag(std::size_t rows) { return rows < 2; }
  void DropCustomers(const std::vector<std::string>& numbers);
  // Rows of the displayed list, as selected; asks first.
  void DeleteRows(const std::vector<int>& rows);
  // The counted import file: asks, then adds the kept numbers.
  void ImportCounted(const TBlackImport& import);

  // --- The client's answers (window thread)
  void Queried(const std::vector<std::string>& numbers);
  void Added(const std::string& numbers);
  void Deleted(const std::string& numbers);
  void Failed();

  // --- The rest
  void SetFilter(std::string_view text);
  // The hidden send buttons.
  void SendDisplayed();
  void PersonalSendDisplayed();

 private:
  void Start(const std::string& numbers, const std::string& operation, const char* info);
  void Ready(const std::string& info);
  // Appends the entries to both lists, named, then ends the busy state.
  void AddNamed(std::vector<std::string> numbers);
  void Refilter();

  TCustBlackListServices services_;
  TCustBlackListView& view_;
  TBlackEntries full_, displayed_{false};
  std::string filter_;
  bool busy_ = false;
  std::jthread disposer_;  // frees replaced lists
};

}  // namespace quillon
