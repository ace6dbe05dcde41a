// The address book's long work on its customers, without its window:
// copying and moving customers into another group (by the menu, through
// the group picker, or by dragging grid rows onto the tree) as one batch
// off the window thread, and reading a file of numbers for the number
// import. The page injects its dialogs and shows what these report.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/login_state.h"
#include "core/exchange/customer_batch.h"

namespace quillon {

class Dispatcher;
class TDataM;
class TOffThreadCheck;

inline constexpr const char* kChooseCustomersToMoveText = "请先选择要移动的客户信息!";
inline constexpr const char* kNotIntoRootText = "不能移动至[所有客户]组,请重新选择其他分组!";
inline constexpr const char* kBigBatchText =
    "更改所属组的数据量较大，操作数据可能会花几分钟时间，确定对选中的数据进行操作?";
inline constexpr const char* kMoveFailedText = "移动分组失败,请重试!";
// From this many selected rows on, a copy or move asks first.
inline constexpr std::size_t kBigBatchRows = 5000;

// The question of a drag onto group `target_name`: 复制, 移动 or 取消.
std::string CopyOrMoveQuestion(std::string_view target_name);
// The question before group `dragged` moves under group `target`.
std::string MoveGroupQuestion(std::string_view dragged, std::string_view target);

// A grid row as a copy or move takes it.
struct TGridCustomer {
  std::int64_t ID = 0;
  std::int64_t GroupID = 0;
};

// The batch for the selected rows, in grid order: rows the target group
// already holds are left out.
TCustomerBatchRequest MoveSelection(const std::vector<TGridCustomer>& selected, TBatchMode mode, int target);
bool AsksSizeQuestion(std::size_t selected);

class TCustomerMoves {
 public:
  struct Services {
    // A MsgBox: the 1-based button pressed (Escape and close give the last).
    std::function<int(const std::string& text, int preset, int icon)> MsgBox;
    // The group picker with its hint line: the chosen group's id and name;
    // nothing when cancelled.
    std::function<std::optional<std::pair<int, std::string>>()> ChooseGroup;
    // The main window's navigation.
    std::function<void(bool on)> SetNavigation;
    // A batch starts or ends: the progress bar shown or hidden, the page's
    // commands and drags off or on.
    std::function<void(bool running)> ShowRunning;
    // Customer `index` of `count` is being handled.
    std::function<void(int index, int count)> ShowProgress;
    // After a committed batch: the grid reloaded and the flags set.
    std::function<void()> Changed;
  };

  // `cancel` is AppContext::flags().CustomerBatchCancel: off while a batch
  // runs, on after it and when the page closes.
  TCustomerMoves(const TDataM& data, Dispatcher& dispatcher, std::atomic<bool>& cancel, Services services);
  ~TCustomerMoves();
  TCustomerMoves(const TCustomerMoves&) = delete;
  TCustomerMoves& operator=(const TCustomerMoves&) = delete;

  // "移动", "复制": the selected rows in grid order into the group the
  // picker gives.
  void ByMenu(TBatchMode mode, const std::vector<TGridCustomer>& selected);
  // Rows dropped onto the node of group `target`.
  void ByDrag(const std::vector<TGridCustomer>& selected, int target, const std::string& target_name);

  bool Running() const { return running_; }
  // Closing the page: the flag on and the batch waited for, which rolls
  // back; its end is not reported.
  void Stop();

 private:
  bool Confirmed(const std::string& text, int preset);
  void Start(TCustomerBatchRequest request, bool by_drag);
  void Ended(bool by_drag);

  Services services_;
  std::atomic<bool>& cancel_;
  bool running_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TCustomerBatch batch_;  // last: waited for first
};

// Reads the numbers of a file the user chose for the number import
// (ReadNumbersFile) off the window thread. While a workbook is read, the
// progress is shown, `excel_import_running` (AppContext::flags()
// .ExcelImportRunning) is on and the navigation off, until the read ends,
// also when it fails.
class TNumberFileRead {
 public:
  struct Services {
    std::function<void(bool on)> SetNavigation;
    // `on` while a workbook is read: `done` of `total` rows.
    std::function<void(bool on, std::size_t done, std::size_t total)> ShowProgress;
  };
  TNumberFileRead(Dispatcher& dispatcher, std::atomic<bool>& excel_import_running, Services services);
  // A read still under way is stopped; the flag and the navigation are
  // given back.
  ~TNumberFileRead();
  TNumberFileRead(const TNumberFileRead&) = delete;
  TNumberFileRead& operator=(const TNumberFileRead&) = delete;

  // False while an earlier read runs. Exactly one of `read` (the numbers)
  // and `failed` (the reason) is called, on the window thread.
  bool Start(const std::string& path, const T3GInfo& login, std::function<void(std::vector<std::string>)> read,
             std::function<void(const std::string& reason)> failed);
  bool Busy() const;

 private:
  void Hold(bool on);

  Services services_;
  Dispatcher& dispatcher_;
  std::atomic<bool>& excel_import_running_;
  bool holding_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<TOffThreadCheck> runner_;  // last: stopped first
};

}  // namespace quillon
