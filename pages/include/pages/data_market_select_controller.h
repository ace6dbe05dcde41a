// The data market's selection window without its window: the page asked for
// and the page shown, the totals and rows of the search as the window shows
// them, the checks of the range to take, and the one worker on which every
// call to the provider runs.
//
// The market client lives on the worker: the window thread only ever sees
// copies of what a call brought (the page's rows, masked, with the totals),
// handed over together through the dispatcher when the call ends.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/send/data_market.h"

namespace quillon {

class Dispatcher;

inline constexpr const char* kMarketNoDataText = "未搜索到相关数据，请重新选择关键字进行搜索";
inline constexpr const char* kMarketEnterStartText = "请您输入开始序号！";
inline constexpr const char* kMarketEnterEndText = "请您输入结束序号！";
inline constexpr const char* kMarketEndBeforeStartText = "结束序号不能小于开始序号！";

// Which of the first, previous, next and last buttons are enabled for a
// combo of `pages` entries with entry `index` (0-based; -1 for none).
struct TPageButtons {
  bool First = false;
  bool Up = false;
  bool Next = false;
  bool End = false;
  bool operator==(const TPageButtons&) const = default;
};
TPageButtons MarketPageButtons(int pages, int index);

// A start or end row as typed: at most `total`, at least 1.
int ClampMarketRow(int value, int total);

// What the controller asks of its window. Window thread only.
class TDataMarketSelectView {
 public:
  enum class TRangeEdit { Start, End };

  virtual ~TDataMarketSelectView() = default;
  // The hint over the list while a call runs; the list is empty meanwhile.
  virtual void ShowLoading(bool on) = 0;
  // The first page of a search came: its totals, for the range and the
  // page combo.
  virtual void ShowTotals(int records, int pages) = 0;
  // The search found nothing, or failed: the list gives way to `text`.
  virtual void ShowNoData(const std::string& text) = 0;
  // The rows of page `page` (1-based), the combo on that page.
  virtual void ShowPage(int page, const std::vector<TDataMarketInfo>& rows) = 0;
  virtual void Warn(const std::string& text) = 0;
  virtual void FocusRange(TRangeEdit edit) = 0;
  // The numbers of the range came: the window closes with OK.
  virtual void Accept() = 0;
};

class TDataMarketSelectController {
 public:
  // `dispatcher` and `view` outlive the controller.
  TDataMarketSelectController(std::unique_ptr<TSMSDataMarket> market, Dispatcher& dispatcher,
                              TDataMarketSelectView& view);
  // Stops a call under way and waits for its worker; its answer is dropped.
  ~TDataMarketSelectController();
  TDataMarketSelectController(const TDataMarketSelectController&) = delete;
  TDataMarketSelectController& operator=(const TDataMarketSelectController&) = delete;

  // Takes the query and loads its first page.
  void StartQuery(const TMarketQuery& query);
  // Shows page `page` (1-based). While a call runs, the page asked for
  // last is loaded when it ends.
  void GoToPage(int page);
  // "确  定" with the two edits' texts: the range checked, then its numbers
  // fetched; the window is accepted when they came and stays open with the
  // reason when they did not.
  void Confirm(std::string_view start, std::string_view end);
  // The window closes: a call under way is stopped and its answer dropped.
  void Cancel();

  bool Busy() const { return busy_; }
  // Of the first page that came (0 before, or when none came).
  int TotalRecords() const { return total_records_; }
  int TotalPages() const { return total_pages_; }
  // The page whose rows are shown (0 for none) and its rows.
  int ShownPage() const { return shown_page_; }
  const std::vector<TDataMarketInfo>& Rows() const { return rows_; }
  // After Accept: the chosen numbers, one per line.
  const std::string& Numbers() const { return numbers_; }

 private:
  // What a call brought, copied on the worker.
  struct TAnswer {
    TMarketStatus Status;
    int Page = 0;
    int Records = 0;
    int Pages = 0;
    std::vector<TDataMarketInfo> Rows;
    std::string Numbers;
  };
  void LoadPage(int page);
  void OnPageLoaded(int asked, TAnswer answer);
  void OnNumbersFetched(TAnswer answer);
  // Runs `work` on the worker; `then` gets its answer on the window thread
  // unless the controller is gone or the call was cancelled by then.
  void RunOff(std::function<TAnswer(TSMSDataMarket&, std::stop_token)> work, std::function<void(TAnswer)> then);

  std::unique_ptr<TSMSDataMarket> market_;  // the worker's only
  Dispatcher& dispatcher_;
  TDataMarketSelectView& view_;
  bool busy_ = false;
  bool started_ = false;  // the first page's answer came
  bool cancelled_ = false;
  int wanted_page_ = 0;   // the last page asked for
  int shown_page_ = 0;
  int total_records_ = 0;
  int total_pages_ = 0;
  std::vector<TDataMarketInfo> rows_;
  std::string numbers_;
  std::shared_ptr<TDataMarketSelectController*> self_;
  std::jthread worker_;  // last: stopped and joined first
};

}  // namespace quillon
