/*
 * Copies or moves selected customers between groups and reads number files, each reporting to the
 * page through a Services set of callbacks that may be left empty. TCustomerMoves asks its
 * questions in order, builds a TCustomerBatchRequest and runs it on a batch that shares the page's
 * cancel flag. TNumberFileRead reads a text or workbook file on a TOffThreadCheck; for workbooks
 * it holds the Excel-import flag and turns navigation off while the read lasts. Both use an alive_
 * flag, reached through a weak pointer, to mute callbacks that arrive late.
 */
#include "app/customers/sms_cust_moves.h"

#include <utility>

#include "core/send/batched_checks.h"
#include "core/sheet/workbook.h"
#include "core/ui/msg_box_kinds.h"
#include "pages/recipient_list.h"

namespace quillon {
namespace {

// These are the answers of the copy/move/cancel box. Any other answer, such as cancel or closing
// the box, starts nothing.
constexpr int kAnswerCopy = 1;
constexpr int kAnswerMove = 2;

}  // namespace

std::string CopyOrMoveQuestion(std::string_view target_name) {
  return "您确认对选中的客户信息进行何种操作？\r\n(注意：目标分组如有相同客户资料则不进行操作)\r\n\r\n目标分组：【" +
         std::string(target_name) + "】";
}

std::string MoveGroupQuestion(std::string_view dragged, std::string_view target) {
  return "您确认将分组[" + std::string(dragged) + "]移动至分组[" + std::string(target) + "]下?";
}

// Rows already in the target are skipped. The ids and source groups are parallel comma lists in
// grid order. Rows {9,1}, {3,4}, {5,2} going into group 4 give "9,5" and "1,2".
TCustomerBatchRequest MoveSelection(const std::vector<TGridCustomer>& selected, TBatchMode mode, int target) {
  TCustomerBatchRequest request;
  request.Mode = mode;
  request.TargetGroup = target;
  for (const TGridCustomer& row : selected) {
    if (row.GroupID == target) continue;
    if (!request.CustomerIDs.empty()) {
      request.CustomerIDs += ',';
      request.SourceGroups += ',';
    }
    request.CustomerIDs += std::to_string(row.ID);
    request.SourceGroups += std::to_string(row.GroupID);
  }
  return request;
}

// The question is asked at kBigBatchRows rows or more, not only above it.
bool AsksSizeQuestion(std::size_t selected) { return selected >= kBigBatchRows; }

TCustomerMoves::TCustomerMoves(const TDataM& data, Dispatcher& dispatcher, std::atomic<bool>& cancel,
                               Services services)
    : services_(std::move(services)), cancel_(cancel), batch_(data, dispatcher, cancel) {}

TCustomerMoves::~TCustomerMoves() { Stop(); }

bool TCustomerMoves::Confirmed(const std::string& text, int preset) {
  // With no message box set, nothing counts as confirmed.
  return services_.MsgBox && services_.MsgBox(text, preset, kMsgIconQuestion) == kMsgFirstButton;
}

void TCustomerMoves::ByMenu(TBatchMode mode, const std::vector<TGridCustomer>& selected) {
  // Only one batch runs at a time; further commands are ignored until it ends.
  if (running_) return;
  if (selected.empty()) {
    if (services_.MsgBox) services_.MsgBox(kChooseCustomersToMoveText, kMsgPresetOk, kMsgIconWarning);
    return;
  }
  const std::optional<std::pair<int, std::string>> group = services_.ChooseGroup ? services_.ChooseGroup() : std::nullopt;
  if (!group) return;
  // Group 0 is the root and cannot take customers.
  if (group->first == 0) {
    if (services_.MsgBox) services_.MsgBox(kNotIntoRootText, kMsgPresetOk, kMsgIconWarning);
    return;
  }
  // The menu way asks in this order: picker, root check, size question. The mode comes from the
  // menu item.
  if (AsksSizeQuestion(selected.size()) && !Confirmed(kBigBatchText, kMsgPresetOkCancel)) return;
  Start(MoveSelection(selected, mode, group->first), false);
}

void TCustomerMoves::ByDrag(const std::vector<TGridCustomer>& selected, int target, const std::string& target_name) {
  if (running_ || selected.empty()) return;
  if (target == 0) {
    if (services_.MsgBox) services_.MsgBox(kNotIntoRootText, kMsgPresetOk, kMsgIconWarning);
    return;
  }
  if (AsksSizeQuestion(selected.size()) && !Confirmed(kBigBatchText, kMsgPresetOkCancel)) return;
  const int answer = services_.MsgBox
                         ? services_.MsgBox(CopyOrMoveQuestion(target_name), kMsgPresetCopyMoveCancel, kMsgIconQuestion)
                         : 0;
  if (answer != kAnswerCopy && answer != kAnswerMove) return;
  Start(MoveSelection(selected, answer == kAnswerCopy ? TBatchMode::Copy : TBatchMode::Move, target), true);
}

void TCustomerMoves::Start(TCustomerBatchRequest request, bool by_drag) {
  // cancel_ is false only while a batch runs. Ended and Stop set it back to true.
  cancel_ = false;
  running_ = true;
  if (services_.ShowRunning) services_.ShowRunning(true);
  // Only a drag turns navigation off, and only a drag's end turns it back on.
  if (by_drag && services_.SetNavigation) services_.SetNavigation(false);
  std::weak_ptr<bool> alive = alive_;
  // Both callbacks check alive. After Stop replaces alive_, the old flag reads false, so a batch
  // end still queued reports nothing.
  auto progress = [this, alive](int index, int count) {
    auto held = alive.lock();
    if (held && *held && services_.ShowProgress) services_.ShowProgress(index, count);
  };
  auto done = [this, alive, by_drag](bool ok) {
    auto held = alive.lock();
    if (!held || !*held) return;
    Ended(by_drag);
    if (ok) {
      if (services_.Changed) services_.Changed();
    } else if (!by_drag && services_.MsgBox) {
      services_.MsgBox(kMoveFailedText, kMsgPresetOk, kMsgIconWarning);
    }
  };
  // Refused while a batch of an earlier page is still ending: nothing started.
  if (!batch_.Start(std::move(request), progress, done)) Ended(by_drag);
}

void TCustomerMoves::Ended(bool by_drag) {
  cancel_ = true;
  running_ = false;
  if (services_.ShowRunning) services_.ShowRunning(false);
  if (by_drag && services_.SetNavigation) services_.SetNavigation(true);
}

void TCustomerMoves::Stop() {
  cancel_ = true;
  // Waits for the batch before the running check, so the batch is over either way once Stop
  // returns.
  batch_.Wait();
  if (!running_) return;
  // The batch's end is still queued; it finds nobody to report to.
  *alive_ = false;
  alive_ = std::make_shared<bool>(true);
  running_ = false;
}

TNumberFileRead::TNumberFileRead(Dispatcher& dispatcher, std::atomic<bool>& excel_import_running,
                                 Services services)
    : services_(std::move(services)),
      dispatcher_(dispatcher),
      excel_import_running_(excel_import_running),
      runner_(std::make_unique<TOffThreadCheck>(dispatcher, nullptr)) {}

TNumberFileRead::~TNumberFileRead() {
  *alive_ = false;
  runner_.reset();
  Hold(false);
}

bool TNumberFileRead::Busy() const { return runner_->Busy(); }

void TNumberFileRead::Hold(bool on) {
  // Repeated calls with the same value do nothing. This lets both the result callback and the
  // destructor release the hold.
  if (on == holding_) return;
  holding_ = on;
  excel_import_running_ = on;
  if (services_.SetNavigation) services_.SetNavigation(!on);
  if (services_.ShowProgress) services_.ShowProgress(on, 0, 0);
}

bool TNumberFileRead::Start(const std::string& path, const T3GInfo& login,
                            std::function<void(std::vector<std::string>)> read,
                            std::function<void(const std::string& reason)> failed) {
  if (runner_->Busy()) return false;
  struct Result {
    std::vector<std::string> numbers;
    std::optional<std::string> error;
  };
  // Only a workbook reports progress and holds the flag and navigation; a text file does neither.
  const bool workbook = !IsTextFileName(path);
  std::function<void(std::size_t, std::size_t)> progress;
  if (workbook) {
    progress = [this, alive = std::weak_ptr<bool>(alive_)](std::size_t done, std::size_t total) {
      // Progress arrives from the reading side and is posted to the dispatcher. It is shown only
      // while the reader is alive and still holding.
      dispatcher_.Post([this, alive, done, total] {
        auto held = alive.lock();
        if (held && *held && holding_ && services_.ShowProgress) services_.ShowProgress(true, done, total);
      });
    };
  }
  std::function<Result(std::stop_token)> work = [path, login, progress](std::stop_token stop) {
    Result r;
    try {
      r.numbers = ReadNumbersFile(path, login, progress, stop);
    } catch (const SheetError& e) {
      r.error = e.what();
    }
    return r;
  };
  // Holding before Run means the flag is already set when Start returns.
  if (workbook) Hold(true);
  const bool started = runner_->Run<Result>({}, std::move(work), [this, read = std::move(read),
                                                                   failed = std::move(failed)](Result r) {
    Hold(false);
    if (r.error) {
      if (failed) failed(*r.error);
    } else if (read) {
      read(std::move(r.numbers));
    }
  });
  // A run the runner refused releases the hold at once.
  if (!started) Hold(false);
  return started;
}

}  // namespace quillon
