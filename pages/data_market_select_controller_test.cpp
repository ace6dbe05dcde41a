// The data market's selection window without its window, over a data market
// served in memory.
#include "pages/data_market_select_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/config/strings.h"
#include "core/services/service_error.h"
#include "core/ui/dispatcher.h"
#include "market_test_support.h"

namespace quillon {
namespace {

using testing::FakeCatalogue;
using testing::FakeSoap;

struct RecordingView : TDataMarketSelectView {
  void ShowLoading(bool on) override { loading = on; }
  void ShowTotals(int r, int p) override {
    records = r;
    pages = p;
  }
  void ShowNoData(const std::string& text) override { no_data = text; }
  void ShowPage(int page, const std::vector<TDataMarketInfo>& rows) override {
    shown_page = page;
    first_row = rows.empty() ? 0 : rows.front().RowNo;
    row_count = static_cast<int>(rows.size());
  }
  void Warn(const std::string& text) override { warnings.push_back(text); }
  void FocusRange(TRangeEdit edit) override { focus = edit; }
  void Accept() override { ++accepted; }

  bool loading = false;
  int records = -1, pages = -1;
  std::optional<std::string> no_data;
  int shown_page = 0, first_row = 0, row_count = 0;
  std::vector<std::string> warnings;
  std::optional<TRangeEdit> focus;
  int accepted = 0;
};

class DataMarketSelectControllerTest : public ::testing::Test {
 protected:
  void Start(int rows) {
    catalogue_.rows = rows;
    auto market = std::make_unique<TSMSDataMarket>(
        [this](std::stop_token) { return std::make_unique<FakeSoap>(catalogue_); }, "k3y!");
    controller_ = std::make_unique<TDataMarketSelectController>(std::move(market), window_, view_);
    TMarketQuery query;
    query.PageItems = kMarketPageItems;
    query.KeyWord = "餐饮";
    controller_->StartQuery(query);
  }
  // Busy only clears inside the callback the worker posts to the dispatcher, so pumping the window
  // queue until Busy is false waits for the answer to be handed over; the test fails if RunUntil
  // returns false.
  void Settle() { ASSERT_TRUE(window_.RunUntil([&] { return !controller_->Busy(); })); }
  // Page `page` of the search fails as `fail` says; every other call is
  // answered as the catalogue would.
  void FailPage(int page, std::function<std::string()> fail) {
    // Replaces every catalogue reply; only a request for action 910 whose PageIndex tag equals
    // `page` gets `fail()`, read from the request the catalogue recorded last.
    catalogue_.reply = [this, page, fail](int action) {
      const std::string request = catalogue_.calls.back().second;
      if (action == 910 && ToIntDef(ParseFirstTag(request)->ChildText("PageIndex"), 0) == page) return fail();
      // A fresh catalogue with no reply set and the same row count answers the rest, so those
      // calls get ordinary results.
      FakeCatalogue plain;
      plain.rows = catalogue_.rows;
      return plain.Answer(action, request);
    };
  }

  QueueDispatcher window_;
  FakeCatalogue catalogue_;
  RecordingView view_;
  std::unique_ptr<TDataMarketSelectController> controller_;
};

// MarketPageButtons gives all false when there are at most one page or the index is negative,
// disables the first two on index 0, disables the last two from the last index onward, and enables
// all four otherwise.
TEST(DataMarketPageButtons, EnablingByPageCountAndPosition) {
  struct Case {
    const char* what;
    int pages, index;
    TPageButtons expected;
  } cases[] = {
      {"empty", 0, -1, {false, false, false, false}},
      {"one page", 1, 0, {false, false, false, false}},
      {"first", 6, 0, {false, false, true, true}},
      {"middle", 6, 2, {true, true, true, true}},
      {"last", 6, 5, {true, true, false, false}},
      {"two pages, last", 2, 1, {true, true, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(MarketPageButtons(c.pages, c.index), c.expected) << c.what;
}

TEST_F(DataMarketSelectControllerTest, TotalsReachTheWindowThreadWithTheirPage) {
  Start(260);
  EXPECT_TRUE(view_.loading);
  // Whatever the worker has done by now, the window thread sees nothing of
  // it before the answer is handed over.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Totals and rows are only written in OnPageLoaded, which runs from the dispatcher queue, so
  // they stay zero until Settle pumps it, however far the worker has got.
  EXPECT_EQ(controller_->TotalRecords(), 0);
  EXPECT_TRUE(controller_->Rows().empty());
  Settle();
  EXPECT_EQ(controller_->TotalRecords(), 260);
  // 260 records at 50 rows a page make 5 full pages and a sixth of 10 rows.
  EXPECT_EQ(controller_->TotalPages(), 6);
  EXPECT_EQ(view_.records, 260);
  EXPECT_EQ(view_.pages, 6);
  EXPECT_EQ(view_.shown_page, 1);
  EXPECT_EQ(view_.row_count, 50);
  EXPECT_FALSE(view_.loading);

  // Pages asked for while one loads: only the last one is shown.
  controller_->GoToPage(2);
  // GoToPage(2) starts a worker; GoToPage(4) finds the controller busy and only records page 4 as
  // wanted, so when page 2 answers, OnPageLoaded treats it as stale and loads page 4.
  controller_->GoToPage(4);
  Settle();
  EXPECT_EQ(controller_->ShownPage(), 4);
  // Page 4 starts at row (4 - 1) × 50 + 1 = 151.
  EXPECT_EQ(view_.first_row, 151);
  // Beyond the last page: the last page, and the combo goes there.
  controller_->GoToPage(9);
  Settle();
  // The controller shows the page the market reports as current, not the page asked for, so asking
  // for 9 shows 6 with its 10 rows.
  EXPECT_EQ(view_.shown_page, 6);
  EXPECT_EQ(view_.row_count, 10);
  EXPECT_TRUE(view_.warnings.empty());
}

TEST_F(DataMarketSelectControllerTest, ALaterPageThatFailsKeepsTheRowsShownAndSaysWhy) {
  struct Case {
    const char* what;
    std::function<std::string()> fail;
    std::string said;  // part of the warning
  } cases[] = {
      {"dropped", []() -> std::string { throw TServiceError(TServiceError::Kind::Transport, "reset"); }, "网络"},
      {"refused",
       [] {
         return std::string(
             "<ActionInfo><ResultInfo><MsgCode>305</MsgCode><MsgInfo>查询过于频繁</MsgInfo></ResultInfo></ActionInfo>");
       },
       "查询过于频繁"},
      {"garbage", [] { return std::string("<<<"); }, "无法识别"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture lives across the cases, so the override and the recorded view are reset before
    // each Start builds a new market and controller.
    catalogue_.reply = nullptr;
    view_ = {};
    Start(260);
    Settle();
    controller_->GoToPage(2);
    Settle();
    // Installed only after page 2 has loaded, so just the request for page 3 fails.
    FailPage(3, c.fail);
    controller_->GoToPage(3);
    Settle();
    ASSERT_EQ(view_.warnings.size(), 1u);
    EXPECT_NE(view_.warnings[0].find(c.said), std::string::npos) << view_.warnings[0];
    // Page 2 stays in the list and in the combo.
    EXPECT_EQ(controller_->ShownPage(), 2);
    EXPECT_EQ(view_.shown_page, 2);
    EXPECT_EQ(view_.first_row, 51);
    EXPECT_EQ(view_.row_count, 50);
    EXPECT_FALSE(view_.loading);
    // Totals are taken once, from the first answer of the query, so a later failure leaves them
    // alone.
    EXPECT_EQ(controller_->TotalRecords(), 260);
    // The page comes when the provider answers again.
    catalogue_.reply = nullptr;
    controller_->GoToPage(3);
    Settle();
    EXPECT_EQ(view_.first_row, 101);
    // Still one warning: a page that loads adds none.
    EXPECT_EQ(view_.warnings.size(), 1u);
  }
}

TEST_F(DataMarketSelectControllerTest, AFirstPageThatFailsSaysWhyWhereNoDataWouldShow) {
  struct Case {
    const char* what;
    int rows;
    std::function<std::string()> fail;
    std::string shown;
  } cases[] = {
      {"nothing found", 0, nullptr, kMarketNoDataText},
      {"refused", 260,
       [] {
         return std::string(
             "<ActionInfo><ResultInfo><MsgCode>301</MsgCode><MsgInfo>帐户已停用</MsgInfo></ResultInfo></ActionInfo>");
       },
       "帐户已停用"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_ = {};
    catalogue_.reply = nullptr;
    // Set before Start, so the very first page fails and no totals are ever shown.
    if (c.fail) FailPage(1, c.fail);
    Start(c.rows);
    Settle();
    // With no pages, the first answer goes to ShowNoData, carrying the fixed text when the call
    // succeeded and the status message otherwise, and nothing goes to Warn.
    EXPECT_EQ(view_.no_data, c.shown);
    EXPECT_TRUE(view_.warnings.empty());
    EXPECT_EQ(controller_->TotalPages(), 0);
    EXPECT_FALSE(view_.loading);
  }
}

TEST_F(DataMarketSelectControllerTest, ConfirmChecksTheRangeThenFetchesIt) {
  Start(120);
  Settle();
  using Edit = TDataMarketSelectView::TRangeEdit;
  struct Case {
    const char* start;
    const char* end;
    const char* message;
    Edit focus;
  } cases[] = {
      {" ", "60", kMarketEnterStartText, Edit::Start},
      {"50", "", kMarketEnterEndText, Edit::End},
      {"50", "40", kMarketEndBeforeStartText, Edit::End},
  };
  for (const Case& c : cases) {
    view_.warnings.clear();
    controller_->Confirm(c.start, c.end);
    EXPECT_EQ(view_.warnings, std::vector<std::string>{c.message}) << c.start << ".." << c.end;
    EXPECT_EQ(view_.focus, c.focus);
    // Each check warns and focuses an edit before any worker starts, so the controller is never
    // busy.
    EXPECT_FALSE(controller_->Busy());
  }
  // A failed fetch keeps the window, its page and nothing taken.
  view_.warnings.clear();
  // Every call now throws, so FetchNumbers fails; since no other page was asked for,
  // OnNumbersFetched shows page 1 again and warns.
  catalogue_.reply = [](int) -> std::string { throw TServiceError(TServiceError::Kind::Transport, "reset"); };
  controller_->Confirm("50", "60");
  EXPECT_TRUE(view_.loading);
  Settle();
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_TRUE(view_.warnings[0].starts_with("号码获取失败")) << view_.warnings[0];
  EXPECT_EQ(view_.accepted, 0);
  EXPECT_EQ(view_.row_count, 50);
  EXPECT_FALSE(view_.loading);
  catalogue_.reply = nullptr;
  controller_->Confirm("50", "60");
  Settle();
  EXPECT_EQ(view_.accepted, 1);
  std::vector<std::string> expected;
  // The range is inclusive: rows 50 to 60 give 11 numbers.
  for (int row = 50; row <= 60; ++row) expected.push_back(testing::Number(row));
  EXPECT_EQ(controller_->Numbers(), JoinLines(expected));
}

TEST_F(DataMarketSelectControllerTest, CancelDropsTheAnswerOfACallUnderWay) {
  Start(260);
  // Cancel marks the controller cancelled and asks the worker to stop; the posted answer still
  // clears busy, which lets Settle end, but returns before anything reaches the view.
  controller_->Cancel();
  Settle();
  EXPECT_EQ(view_.shown_page, 0);
  // -1 is RecordingView's initial value, so ShowTotals was never called.
  EXPECT_EQ(view_.records, -1);
  EXPECT_EQ(controller_->TotalRecords(), 0);
}

}  // namespace
}  // namespace quillon
