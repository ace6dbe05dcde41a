/*
 * Tests the request builder and the two classes of sms_cust_moves against a real customer database
 * and a QueueDispatcher. The services record each question with its preset, each picker call,
 * navigation change and running state in log_, so tests compare the order of events. Message-box
 * answers come from a queue.
 */
#include "app/customers/sms_cust_moves.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "core/ui/dispatcher.h"
#include "customer_db_test_support.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string SourceFile(const std::string& relative) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  // Falls back to the working directory when QUILLON_SOURCE_DIR is unset.
  return std::string(src ? src : ".") + "/" + relative;
}

TEST(MoveSelection, RowsAlreadyInTheTargetStayOutAndTheRestKeepsGridOrder) {
  const struct {
    const char* what;
    std::vector<TGridCustomer> rows;
    int target;
    const char *ids, *groups;
  } cases[] = {
      {"mixed groups, grid order", {{9, 1}, {3, 2}, {5, 1}}, 4, "9,3,5", "1,2,1"},
      {"the target's rows left out", {{9, 1}, {3, 4}, {5, 2}, {7, 4}}, 4, "9,5", "1,2"},
      {"all in the target", {{3, 4}, {7, 4}}, 4, "", ""},
      {"one row", {{12, 3}}, 1, "12", "3"},
  };
  for (const auto& c : cases) {
    const TCustomerBatchRequest r = MoveSelection(c.rows, TBatchMode::Move, c.target);
    EXPECT_EQ(r.CustomerIDs, c.ids) << c.what;
    EXPECT_EQ(r.SourceGroups, c.groups) << c.what;
    EXPECT_EQ(r.TargetGroup, c.target) << c.what;
    EXPECT_EQ(r.Mode, TBatchMode::Move) << c.what;
  }
  // The size question starts at exactly 5000 rows.
  EXPECT_FALSE(AsksSizeQuestion(4999));
  EXPECT_TRUE(AsksSizeQuestion(5000));
  EXPECT_TRUE(AsksSizeQuestion(100000));
}

// Groups 1 "一组" and 2 "二组"; customers a, b, c in 1, b (the same name
// and number as in 1) in 2.
class CustomerMovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Group(1, 0, "一组");
    db_.Group(2, 0, "二组");
    db_.Customer(1, "a", "13800000001");
    db_.Customer(1, "b", "13800000002");
    db_.Customer(1, "c", "13800000003");
    // The second b lets the copy and move tests show that a customer the target already holds is
    // left alone.
    db_.Customer(2, "b", "13800000002");
  }

  // The rows of group 1 as the grid shows them.
  std::vector<TGridCustomer> GroupOne() {
    std::vector<TGridCustomer> rows;
    db::Statement st = db_.Db().Prepare("select id, GroupID from t_PhoneList where GroupID = 1 order by id");
    while (st.Step()) rows.push_back({st.Int(0), st.Int(1)});
    return rows;
  }

  TCustomerMoves::Services Services() {
    TCustomerMoves::Services s;
    s.MsgBox = [this](const std::string& text, int preset, int) {
      // Each entry is the text plus "#" and the preset, so tests check both the question and its
      // buttons.
      log_.push_back(text + " #" + std::to_string(preset));
      // An empty queue answers 0.
      if (answers_.empty()) return 0;
      const int a = answers_.front();
      answers_.pop_front();
      return a;
    };
    s.ChooseGroup = [this]() -> std::optional<std::pair<int, std::string>> {
      log_.push_back("picker");
      return picked_;
    };
    s.SetNavigation = [this](bool on) { log_.push_back(on ? "navigation on" : "navigation off"); };
    s.ShowRunning = [this](bool on) {
      log_.push_back(on ? "running" : "ended");
      // ShowRunning sees cancel_ false when turned on and true when turned off, which checks the
      // order inside Start and Ended.
      EXPECT_EQ(cancel_.load(), !on);
    };
    s.ShowProgress = [this](int index, int count) { progress_.emplace_back(index, count); };
    s.Changed = [this] { log_.push_back("changed"); };
    return s;
  }

  void WaitForEnd(TCustomerMoves& moves) {
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return !moves.Running(); }));
  }

  testing::CustomerDb db_;
  QueueDispatcher dispatcher_;
  std::atomic<bool> cancel_{true};
  std::deque<int> answers_;
  std::optional<std::pair<int, std::string>> picked_;
  std::vector<std::string> log_;
  std::vector<std::pair<int, int>> progress_;
};

TEST_F(CustomerMovesTest, EachWayAsksInItsOrderAndStopsWhereTheUserDoes) {
  // The number after "#" is the preset each question is asked with.
  const std::string size = std::string(kBigBatchText) + " #3";
  const std::string drag_question = CopyOrMoveQuestion("二组") + " #4";
  // Exactly kBigBatchRows rows, the smallest selection that triggers the size question.
  std::vector<TGridCustomer> big(kBigBatchRows, TGridCustomer{1, 1});
  const struct {
    const char* what;
    bool by_drag;
    std::vector<TGridCustomer> rows;
    std::optional<std::pair<int, std::string>> picked;
    int drag_target;
    std::deque<int> answers;
    std::vector<std::string> log;
  } cases[] = {
      {"menu, nothing selected", false, {}, {}, 0, {}, {std::string(kChooseCustomersToMoveText) + " #0"}},
      {"menu, picker cancelled", false, {{1, 1}}, std::nullopt, 0, {}, {"picker"}},
      {"menu, the root picked", false, {{1, 1}}, std::pair{0, std::string("所有客户")}, 0, {},
       {"picker", std::string(kNotIntoRootText) + " #0"}},
      {"menu, 5000 rows, size question cancelled", false, big, std::pair{2, std::string("二组")}, 0, {2},
       {"picker", size}},
      {"drag onto the root", true, big, {}, 0, {}, {std::string(kNotIntoRootText) + " #0"}},
      {"drag, 5000 rows, size question cancelled", true, big, {}, 2, {2}, {size}},
      // Escape and the close button answer 取消, the preset's last button.
      {"drag, 5000 rows, then 取消", true, big, {}, 2, {1, 3}, {size, drag_question}},
      {"drag, 4999 rows, no size question", true, std::vector<TGridCustomer>(kBigBatchRows - 1, {1, 1}), {}, 2, {3},
       {drag_question}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    answers_ = c.answers;
    picked_ = c.picked;
    TCustomerMoves moves(db_.Data(), dispatcher_, cancel_, Services());
    if (c.by_drag) {
      moves.ByDrag(c.rows, c.drag_target, "二组");
    } else {
      moves.ByMenu(TBatchMode::Move, c.rows);
    }
    EXPECT_EQ(log_, c.log);
    EXPECT_FALSE(moves.Running());
    // Every way that stops early leaves cancel_ true and starts no batch.
    EXPECT_TRUE(cancel_);
  }
  // None of the cases moved anything out of group 1.
  EXPECT_EQ(db_.Count("t_PhoneList where GroupID = 1"), 3);
}

TEST_F(CustomerMovesTest, AMenuCopyLeavesOutWhatTheTargetHoldsAndReportsItsProgress) {
  picked_ = {2, "二组"};
  TCustomerMoves moves(db_.Data(), dispatcher_, cancel_, Services());
  moves.ByMenu(TBatchMode::Copy, GroupOne());
  // Start has already run the batch, so it is running before the dispatcher turns.
  EXPECT_TRUE(moves.Running());
  EXPECT_FALSE(cancel_);
  // A second command meanwhile starts nothing.
  moves.ByMenu(TBatchMode::Move, GroupOne());
  WaitForEnd(moves);
  EXPECT_THAT(log_, ElementsAre("picker", "running", "ended", "changed"));
  EXPECT_TRUE(cancel_);
  // A single report of (0, 3) for the three rows of group 1.
  EXPECT_THAT(progress_, ElementsAre(std::pair{0, 3}));
  // a and c are added after the b group 2 already had; b is not duplicated, and the copy leaves
  // group 1 whole.
  EXPECT_THAT(db_.Customers(2), ElementsAre(std::pair{std::string("b"), std::string("13800000002")},
                                            std::pair{std::string("a"), std::string("13800000001")},
                                            std::pair{std::string("c"), std::string("13800000003")}));
  EXPECT_EQ(db_.Count("t_PhoneList where GroupID = 1"), 3);
}

TEST_F(CustomerMovesTest, ADragMoveTurnsTheNavigationOffForItsTime) {
  answers_ = {2};  // 移动
  TCustomerMoves moves(db_.Data(), dispatcher_, cancel_, Services());
  moves.ByDrag(GroupOne(), 2, "二组");
  WaitForEnd(moves);
  EXPECT_THAT(log_, ElementsAre(CopyOrMoveQuestion("二组") + " #4", "running", "navigation off", "ended",
                                "navigation on", "changed"));
  // b stays where it was: group 2 holds it already.
  EXPECT_THAT(db_.Customers(1), ElementsAre(std::pair{std::string("b"), std::string("13800000002")}));
  EXPECT_EQ(db_.Count("t_PhoneList where GroupID = 2"), 3);
}

TEST_F(CustomerMovesTest, AFailedBatchChangesNothingAndOnlyTheMenuWaySaysSo) {
  // The trigger refuses every insert, so each copy fails and group 2 keeps its one customer.
  db_.Db().Execute(
      "create trigger refuse_copy before insert on t_PhoneList begin select raise(abort, 'refused'); end");
  for (const bool by_drag : {false, true}) {
    SCOPED_TRACE(by_drag ? "drag" : "menu");
    log_.clear();
    picked_ = {2, "二组"};
    answers_ = {1};  // 复制
    TCustomerMoves moves(db_.Data(), dispatcher_, cancel_, Services());
    if (by_drag) {
      moves.ByDrag(GroupOne(), 2, "二组");
    } else {
      moves.ByMenu(TBatchMode::Copy, GroupOne());
    }
    WaitForEnd(moves);
    if (by_drag) {
      // The drag way ends without a message and without "changed".
      EXPECT_THAT(log_, ElementsAre(CopyOrMoveQuestion("二组") + " #4", "running", "navigation off", "ended",
                                    "navigation on"));
    } else {
      EXPECT_THAT(log_, ElementsAre("picker", "running", "ended", std::string(kMoveFailedText) + " #0"));
    }
    EXPECT_TRUE(cancel_);
    EXPECT_EQ(db_.Count("t_PhoneList where GroupID = 2"), 1);
  }
}

TEST_F(CustomerMovesTest, StoppingWaitsForTheBatchAndNothingReportsAfterwards) {
  picked_ = {2, "二组"};
  {
    TCustomerMoves moves(db_.Data(), dispatcher_, cancel_, Services());
    moves.ByMenu(TBatchMode::Move, GroupOne());
    // Stop right after starting: it waits for the batch and mutes its queued end.
    moves.Stop();
    EXPECT_FALSE(moves.Running());
    EXPECT_TRUE(cancel_);
  }
  dispatcher_.RunPending();
  // Nothing is logged after "running" even once the queued work runs: no "ended" and no "changed".
  EXPECT_THAT(log_, ElementsAre("picker", "running"));
}

class NumberFileReadTest : public ::testing::Test {
 protected:
  TNumberFileRead::Services Services() {
    TNumberFileRead::Services s;
    s.SetNavigation = [this](bool on) { log_.push_back(on ? "navigation on" : "navigation off"); };
    s.ShowProgress = [this](bool on, std::size_t, std::size_t) {
      // Repeated progress reports are logged once, so the log shows only on and off.
      if (!on || log_.empty() || log_.back() != "progress") log_.push_back(on ? "progress" : "progress hidden");
      // Progress shown or hidden always agrees with the Excel-import flag.
      EXPECT_EQ(running_.load(), on);
    };
    return s;
  }

  QueueDispatcher dispatcher_;
  std::atomic<bool> running_{false};
  std::vector<std::string> log_;
};

TEST_F(NumberFileReadTest, AWorkbookHoldsTheFlagAndTheNavigationUntilItsReadEnds) {
  testing::CustomerDb db;  // a scratch folder for the broken workbook
  const std::string broken = db.Folder() + "broken.xlsx";
  // A file named .xlsx that is not a workbook, so reading it fails.
  std::ofstream(broken) << "PK not a workbook";
  const struct {
    const char* what;
    std::string path;
    std::vector<std::string> numbers;  // read
    bool fails;
    std::vector<std::string> log;
  } cases[] = {
      {"text", SourceFile("pages/testdata/numbers-crlf.txt"), {"13800138000", "13912345678"}, false, {}},
      {"workbook",
       SourceFile("core/sheet/testdata/customers.xlsx"),
       {"13800138000", "13912345678"},
       false,
       {"navigation off", "progress", "navigation on", "progress hidden"}},
      {"unreadable workbook", broken, {}, true, {"navigation off", "progress", "navigation on", "progress hidden"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    TNumberFileRead reader(dispatcher_, running_, Services());
    std::optional<std::vector<std::string>> read;
    std::optional<std::string> failed;
    ASSERT_TRUE(reader.Start(
        c.path, T3GInfo{}, [&](std::vector<std::string> numbers) { read = std::move(numbers); },
        [&](const std::string& reason) { failed = reason; }));
    // Right after Start, the flag is set only for workbooks.
    EXPECT_EQ(running_.load(), c.log.size() > 0);
    // A second Start while the first read is still busy is refused.
    EXPECT_FALSE(reader.Start(c.path, T3GInfo{}, nullptr, nullptr));
    ASSERT_TRUE(dispatcher_.RunUntil([&] { return !reader.Busy(); }));
    EXPECT_FALSE(running_);
    EXPECT_EQ(log_, c.log);
    if (c.fails) {
      EXPECT_FALSE(read.has_value());
      EXPECT_TRUE(failed.has_value());
    } else {
      ASSERT_TRUE(read.has_value());
      // Sorted, since the order of the numbers read is not asserted.
      std::vector<std::string> sorted = *read;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, c.numbers);
    }
  }
}

// The reader is destroyed mid-read: its destructor gives the flag back, and the read callback
// never runs.
TEST_F(NumberFileReadTest, AReaderGoneDuringTheReadGivesTheFlagBack) {
  {
    TNumberFileRead reader(dispatcher_, running_, Services());
    ASSERT_TRUE(reader.Start(SourceFile("core/sheet/testdata/customers.xlsx"), T3GInfo{},
                             [](std::vector<std::string>) { ADD_FAILURE() << "read after the reader went"; },
                             nullptr));
    EXPECT_TRUE(running_);
  }
  dispatcher_.RunPending();
  EXPECT_FALSE(running_);
  // The destructor's Hold(false) hides the progress.
  EXPECT_EQ(log_.back(), "progress hidden");
}

}  // namespace
}  // namespace quillon
