// The number import of the address book: a list of mobile numbers, one a
// line, becomes customers of one group, each number serving as its own
// name. The dialog (import_num_to_cust_dialog.h) is its view.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/sqlite.h"

namespace quillon {

class Dispatcher;
class TBatchWorker;
class TDataM;

inline constexpr const char* kNumImportNoNumbers = "您当前选择的文本文件中未发现号码!";
inline constexpr const char* kNumImportConfirm =
    "您确认将列表中的号码导入至客户信息中?\r\n(数据较多时可能会花几分钟的时间)";
inline constexpr const char* kNumImportDoneFormat = "资料导入完成,共导入%d条客户信息!";
inline constexpr const char* kNumImportFailed = "资料导入失败,请您稍候重试!";
inline constexpr const char* kNumImportLeave = "当前资料正在导入,您确定退出?";

// The lines the import stores: those of the trimmed memo, without blank
// ones. With `no_dup` they are first sorted and rid of repeats
// (RemoveDuplicateNumbers).
std::vector<std::string> NumImportLines(std::string_view memo, bool no_dup);

// Stores each line, in order, as a customer of `group_id` with the line as
// its name and number; with `skip_present` a number the group already holds
// is left out. Returns how many were stored. Runs in the caller's
// transaction; a database error throws db::Error. `progress(done)` follows
// every tenth line.
int ImportNumbersToGroup(db::Connection& db, int group_id, const std::vector<std::string>& lines, bool skip_present,
                         const std::function<void(int done)>& progress = {});

// What the controller asks of its dialog. Texts are UTF-8.
class TImportNumView {
 public:
  virtual ~TImportNumView() = default;
  virtual void Alert(const std::string& text) = 0;
  virtual void Inform(const std::string& text) = 0;
  // The confirmation (确定/取消); true for 确定.
  virtual bool Confirm(const std::string& text) = 0;
  // The question before leaving a running import (退出/取消); true for 退出.
  virtual bool ConfirmLeave(const std::string& text) = 0;
  // While an import runs: the button and the memo off, the wait cursor, the
  // progress bar shown with `line_count` as its end.
  virtual void SetImporting(bool importing, int line_count) = 0;
  virtual void SetProgress(int done) = 0;
  // Closes the dialog: with OK after a completed import, else with Cancel.
  virtual void Finish(bool ok) = 0;
};

class TImportNumToCust {
 public:
  // `data` gives the worker its connection; `dispatcher` brings the
  // worker's reports to the window thread. Both outlive the controller.
  TImportNumToCust(TDataM& data, Dispatcher& dispatcher, TImportNumView& view);
  // Waits for an import still running.
  ~TImportNumToCust();
  TImportNumToCust(const TImportNumToCust&) = delete;
  TImportNumToCust& operator=(const TImportNumToCust&) = delete;

  int GroupID = 0;  // the group the numbers go to

  // The "导入" button: the memo's text and the "不导入重复号码" box.
  void Import(std::string_view memo, bool no_dup);
  // The "关闭" button (and the window's close): a running import is never
  // interrupted; leaving it lets its own end close the dialog.
  void Close();

  bool Importing() const;
  // Customers stored by the completed import.
  int Count() const { return count_; }

 private:
  void OnDone(bool ok, int count);

  TImportNumView& view_;
  int count_ = 0;
  bool leave_ = false;     // 退出 was chosen while the import ran
  bool finished_ = false;  // the dialog was told to close
  std::unique_ptr<TBatchWorker> worker_;
};

}  // namespace quillon
