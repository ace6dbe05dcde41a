#include "pages/data_market_select_controller.h"

#include <utility>

#include "core/config/strings.h"
#include "core/ui/dispatcher.h"

namespace quillon {

TPageButtons MarketPageButtons(int pages, int index) {
  if (pages <= 1 || index < 0) return {};
  if (index == 0) return {false, false, true, true};
  if (index >= pages - 1) return {true, true, false, false};
  return {true, true, true, true};
}

int ClampMarketRow(int value, int total) {
  if (value >= total) value = total;
  return value <= 0 ? 1 : value;
}

TDataMarketSelectController::TDataMarketSelectController(std::unique_ptr<TSMSDataMarket> market,
                                                         Dispatcher& dispatcher, TDataMarketSelectView& view)
    : market_(std::move(market)),
      dispatcher_(dispatcher),
      view_(view),
      self_(std::make_shared<TDataMarketSelectController*>(this)) {}

TDataMarketSelectController::~TDataMarketSelectController() {
  *self_ = nullptr;
  // The binding ends a call under way as soon as its stop is asked for.
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

void TDataMarketSelectController::RunOff(std::function<TAnswer(TSMSDataMarket&, std::stop_token)> work,
                                         std::function<void(TAnswer)> then) {
  // The previous worker has posted its answer (that is how we got here).
  if (worker_.joinable()) worker_.join();
  busy_ = true;
  std::weak_ptr<TDataMarketSelectController*> weak = self_;
  worker_ = std::jthread([work = std::move(work), then = std::move(then), weak, market = market_.get(),
                          dispatcher = &dispatcher_](std::stop_token stop) mutable {
    TAnswer answer = work(*market, stop);
    dispatcher->Post([weak, then = std::move(then), answer = std::move(answer)]() mutable {
      auto alive = weak.lock();
      if (!alive || !*alive) return;
      TDataMarketSelectController& self = **alive;
      self.busy_ = false;
      if (self.cancelled_) return;
      then(std::move(answer));
    });
  });
}

void TDataMarketSelectController::StartQuery(const TMarketQuery& query) {
  if (busy_) return;
  market_->SetQuery(query);
  started_ = false;
  cancelled_ = false;
  shown_page_ = total_records_ = total_pages_ = 0;
  rows_.clear();
  LoadPage(1);
}

void TDataMarketSelectController::GoToPage(int page) {
  if (page <= 0) return;
  LoadPage(page);
}

void TDataMarketSelectController::LoadPage(int page) {
  wanted_page_ = page;
  view_.ShowLoading(true);
  // One call at a time; the page asked for last is loaded when it ends.
  if (busy_) return;
  RunOff(
      [page](TSMSDataMarket& market, std::stop_token stop) {
        TAnswer a;
        a.Status = market.GoToPage(page, stop);
        a.Page = market.CurrentPage();
        a.Records = market.TotalRecords();
        a.Pages = market.TotalPages();
        if (a.Status.Ok) a.Rows = market.ShownRows();
        return a;
      },
      [this, page](TAnswer answer) { OnPageLoaded(page, std::move(answer)); });
}

void TDataMarketSelectController::OnPageLoaded(int asked, TAnswer answer) {
  if (!started_) {
    started_ = true;
    total_records_ = answer.Records;
    total_pages_ = answer.Pages;
    if (total_pages_ <= 0) {
      view_.ShowLoading(false);
      // A refusal or a failed call says so; only a search that found
      // nothing says there is nothing.
      view_.ShowNoData(answer.Status.Ok ? kMarketNoDataText : answer.Status.Message);
      return;
    }
    view_.ShowTotals(total_records_, total_pages_);
  }
  // Another page was asked for meanwhile: this answer is stale.
  if (wanted_page_ != asked) return LoadPage(wanted_page_);
  if (answer.Status.Ok) {
    shown_page_ = answer.Page;
    rows_ = std::move(answer.Rows);
  }
  view_.ShowLoading(false);
  // After a failure the rows of the last page that came stay, and the
  // combo goes back to it.
  view_.ShowPage(shown_page_, rows_);
  if (!answer.Status.Ok) view_.Warn(answer.Status.Message);
}

void TDataMarketSelectController::Confirm(std::string_view start, std::string_view end) {
  if (busy_) return;
  using Edit = TDataMarketSelectView::TRangeEdit;
  if (Trim(start).empty()) {
    view_.Warn(kMarketEnterStartText);
    return view_.FocusRange(Edit::Start);
  }
  if (Trim(end).empty()) {
    view_.Warn(kMarketEnterEndText);
    return view_.FocusRange(Edit::End);
  }
  const int first = ToIntDef(Trim(start), 0);
  const int last = ToIntDef(Trim(end), 0);
  if (last < first) {
    view_.Warn(kMarketEndBeforeStartText);
    return view_.FocusRange(Edit::End);
  }
  view_.ShowLoading(true);
  RunOff(
      [first, last](TSMSDataMarket& market, std::stop_token stop) {
        TAnswer a;
        a.Status = market.FetchNumbers(first, last, stop);
        if (a.Status.Ok) a.Numbers = market.NumbersText();
        return a;
      },
      [this](TAnswer answer) { OnNumbersFetched(std::move(answer)); });
}

void TDataMarketSelectController::OnNumbersFetched(TAnswer answer) {
  if (answer.Status.Ok) {
    view_.ShowLoading(false);
    numbers_ = std::move(answer.Numbers);
    return view_.Accept();
  }
  // The window stays: the user may try again or cancel. A page asked for
  // meanwhile comes now.
  if (wanted_page_ != shown_page_ && wanted_page_ > 0) {
    LoadPage(wanted_page_);
  } else {
    view_.ShowLoading(false);
    view_.ShowPage(shown_page_, rows_);
  }
  view_.Warn("号码获取失败：" + answer.Status.Message);
}

void TDataMarketSelectController::Cancel() {
  cancelled_ = true;
  if (worker_.joinable()) worker_.request_stop();
}

}  // namespace quillon
