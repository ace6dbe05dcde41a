/*
 * Tests CopyMoveCustomers and TCustomerBatch against a user database that SetUp builds with
 * ExtractDbTemplate and fills with groups 1, 2 and 3. A table of cases runs each copy or move into
 * group 2 synchronously, then compares the rows of both groups and the progress indexes reported.
 * Every case starts from an emptied t_PhoneList with no trigger. The threaded tests start a
 * TCustomerBatch whose worker opens its own connection. They check that progress and completion
 * arrive through the dispatcher, and that stopping midway rolls everything back, so a dump of the
 * database is unchanged.
 */
#include "core/exchange/customer_batch.h"

#include <gtest/gtest.h>

#include <optional>

#include "../db/db_test_util.h"
#include "core/config/text_routines.h"
#include "core/db/customer_store.h"

namespace quillon {
namespace {

using testing::Dump;

class CustomerBatchTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(data_.ExtractDbTemplate());
    ASSERT_TRUE(data_.OpenDatabase(db(), TDataM::kUserDbName, false));
    for (int g : {1, 2, 3}) ASSERT_TRUE(InsertGroup(db(), g, 0, "分组" + std::to_string(g)));
  }

  // This is the connection owned by data_, the one the assertions read.
  db::Connection& db() { return data_.ASQLite3DB(); }

  // Stored as given (no trimming), send_birth as older versions wrote it.
  int Add(int group, const std::string& name, const std::string& number, const char* send_birth = "0") {
    db().Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum, Cust_comp, Field_Value5, Send_Birth)"
                 " values (?, ?, ?, ?, ?, ?)",
                 {group, name, number, "公司 " + name, "f5", send_birth});
    // The new row's id, which is what the requests list.
    return static_cast<int>(db().LastInsertRowId());
  }

  // "name|number|send_birth|company|field5" of every customer of the group, by id.
  std::vector<std::string> Rows(int group) {
    std::vector<std::string> rows;
    db::Statement st = db().Prepare(
        "select Cust_name, PhoneNum, Send_Birth, Cust_comp, Field_Value5 from t_PhoneList where GroupID = ? order by id");
    st.Bind(1, group);
    while (st.Step()) {
      rows.push_back(st.Text(0) + "|" + st.Text(1) + "|" + st.Text(2) + "|" + st.Text(3) + "|" + st.Text(4));
    }
    return rows;
  }

  // Joins the ids with commas, the form that CustomerIDs takes.
  static std::string Join(const std::vector<int>& ids) {
    std::string s;
    for (int id : ids) s += (s.empty() ? "" : ",") + std::to_string(id);
    return s;
  }
  // Gives n copies of one group, one source group for each id.
  static std::string Repeat(int group, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(group);
    return s;
  }

  testing::TempDir dir_;
  // data_ follows dir_, so the directory exists before TDataM is built from it.
  TDataM data_{dir_.dir(), dir_.dir()};
};

TEST_F(CustomerBatchTest, CopyAndMoveByCase) {
  struct Case {
    const char* what;
    TBatchMode mode;
    // Sets up the groups; returns the request's ids and source groups.
    std::function<std::pair<std::string, std::string>(CustomerBatchTest&)> arrange;
    bool ok;
    std::vector<std::string> target;  // group 2 afterwards
    std::vector<std::string> source;  // group 1 afterwards
    // By default only index 0 is reported: progress comes at every index divisible by 10, and
    // these batches are short.
    std::vector<int> progress = {0};
  };
  const Case cases[] = {
      {"copy skips a customer the target holds by trimmed name and number", TBatchMode::Copy,
       [](CustomerBatchTest& t) {
         // Group 2 already holds this pair.
         t.Add(2, "李四", "13800000002");
         const int a = t.Add(1, "张三", "13800000001", "-1");
         // b differs from the group 2 row only by blanks, so the trimmed match makes it a
         // duplicate and it is not copied.
         const int b = t.Add(1, " 李四 ", "13800000002 ");
         // The send_birth values -1 and True both become "True" in the copy, and "0" becomes
         // "False".
         const int c = t.Add(1, "王五", "13800000003", "True");
         return std::pair{Join({a, b, c}), Repeat(1, 3)};
       },
       true,
       {"李四|13800000002|0|公司 李四|f5", "张三|13800000001|True|公司 张三|f5", "王五|13800000003|True|公司 王五|f5"},
       {"张三|13800000001|-1|公司 张三|f5", " 李四 |13800000002 |0|公司  李四 |f5", "王五|13800000003|True|公司 王五|f5"}},
      {"copy keeps quotes and blanks as typed", TBatchMode::Copy,
       [](CustomerBatchTest& t) {
         // Quotes and SQL-like text are bound as parameters, so they are copied verbatim.
         const int a = t.Add(1, "O'Brien \"Bob\"", "1390'0");
         const int b = t.Add(1, " x'); drop table t_PhoneList; --", "13900000001");
         return std::pair{Join({a, b}), Repeat(1, 2)};
       },
       true,
       {"O'Brien \"Bob\"|1390'0|False|公司 O'Brien \"Bob\"|f5",
        " x'); drop table t_PhoneList; --|13900000001|False|公司  x'); drop table t_PhoneList; --|f5"},
       {"O'Brien \"Bob\"|1390'0|0|公司 O'Brien \"Bob\"|f5",
        " x'); drop table t_PhoneList; --|13900000001|0|公司  x'); drop table t_PhoneList; --|f5"}},
      {"a second copy of the same customer in one batch is skipped", TBatchMode::Copy,
       [](CustomerBatchTest& t) {
         // The same id twice: the first copy adds its pair to the target index, so the second is
         // found as a duplicate.
         const int a = t.Add(1, "张三", "1");
         return std::pair{Join({a, a}), Repeat(1, 2)};
       },
       true, {"张三|1|False|公司 张三|f5"}, {"张三|1|0|公司 张三|f5"}},
      {"ids that are no number above 0 are skipped", TBatchMode::Move,
       [](CustomerBatchTest& t) {
         const int a = t.Add(1, "甲", "1");
         const int b = t.Add(1, "乙", "2");
         // Of the seven ids only the blank-padded b parses as a number above 0. Index 0 is skipped
         // before the progress call, and b sits at index 5, so nothing is reported.
         return std::pair{"0,-" + std::to_string(a) + ",x," + std::to_string(a) + "x,, " + std::to_string(b) + " ," +
                              "1 or 1=1",
                          Repeat(1, 7)};
       },
       true, {"乙|2|0|公司 乙|f5"}, {"甲|1|0|公司 甲|f5"}, {}},
      {"move leaves a customer that is not in its named source group", TBatchMode::Move,
       [](CustomerBatchTest& t) {
         // a lives in group 3 but is named with source group 1, so the move's GroupID condition
         // matches no row and a stays put.
         const int a = t.Add(3, "甲", "1");
         const int b = t.Add(1, "乙", "2");
         return std::pair{Join({a, b}), Repeat(1, 2)};
       },
       true, {"乙|2|0|公司 乙|f5"}, {}},
      {"move skips a customer the target holds", TBatchMode::Move,
       [](CustomerBatchTest& t) {
         // a's pair already stands in group 2, so only b moves.
         t.Add(2, "甲", "1");
         const int a = t.Add(1, "甲", "1");
         const int b = t.Add(1, "乙", "2");
         return std::pair{Join({a, b}), Repeat(1, 2)};
       },
       true, {"甲|1|0|公司 甲|f5", "乙|2|0|公司 乙|f5"}, {"甲|1|0|公司 甲|f5"}},
      {"a source group that is no number fails the batch", TBatchMode::Move,
       [](CustomerBatchTest& t) {
         const int a = t.Add(1, "甲", "1");
         const int b = t.Add(1, "乙", "2");
         // The second source, "1 or 1=1", does not parse. The batch returns false, and the move of
         // a made at index 0 is rolled back.
         return std::pair{Join({a, b}), std::string("1,1 or 1=1")};
       },
       false, {}, {"甲|1|0|公司 甲|f5", "乙|2|0|公司 乙|f5"}},
      {"a source list shorter than the ids fails the batch", TBatchMode::Copy,
       [](CustomerBatchTest& t) {
         const int a = t.Add(1, "甲", "1");
         const int b = t.Add(1, "乙", "2");
         // Only one source group is given for two ids, so the second id fails the batch.
         return std::pair{Join({a, b}), std::string("1")};
       },
       false, {}, {"甲|1|0|公司 甲|f5", "乙|2|0|公司 乙|f5"}},
      {"a database error rolls the copy back", TBatchMode::Copy,
       [](CustomerBatchTest& t) {
         const int a = t.Add(1, "甲", "1");
         const int b = t.Add(1, "boom", "2");
         // The trigger aborts the insert of the second customer. The error ends the batch and
         // rolls back the first copy.
         t.db().ExecScript(
             "create trigger fail before insert on t_PhoneList when new.Cust_name = 'boom'"
             " begin select raise(abort, 'injected'); end;");
         return std::pair{Join({a, b}), Repeat(1, 2)};
       },
       false, {}, {"甲|1|0|公司 甲|f5", "boom|2|0|公司 boom|f5"}},
      {"a database error rolls the move back", TBatchMode::Move,
       [](CustomerBatchTest& t) {
         const int a = t.Add(1, "甲", "1");
         const int b = t.Add(1, "boom", "2");
         // The same rollback, with the abort raised on the update that a move issues.
         t.db().ExecScript(
             "create trigger fail before update on t_PhoneList when old.Cust_name = 'boom'"
             " begin select raise(abort, 'injected'); end;");
         return std::pair{Join({a, b}), Repeat(1, 2)};
       },
       false, {}, {"甲|1|0|公司 甲|f5", "boom|2|0|公司 boom|f5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows and any trigger from the previous case are cleared; the groups stay.
    db().ExecScript("delete from t_PhoneList; drop trigger if exists fail;");
    auto [ids, sources] = c.arrange(*this);
    std::vector<int> progress;
    std::atomic<bool> stop{false};
    // The request names the mode, target group 2, the ids and the source groups.
    const bool ok = CopyMoveCustomers(db(), {c.mode, 2, ids, sources}, stop, [&](int index, int count) {
      // count is the number of comma-separated ids, skipped ones included.
      EXPECT_EQ(count, static_cast<int>(SplitString(ids, ",").size()));
      progress.push_back(index);
    });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(Rows(2), c.target);
    EXPECT_EQ(Rows(1), c.source);
    // Progress is compared only for batches that succeed.
    if (c.ok) {
      EXPECT_EQ(progress, c.progress);
    }
    // Whether the batch commits or fails, no transaction is left open on the connection.
    EXPECT_FALSE(db().InTransaction());
  }
}

TEST_F(CustomerBatchTest, MovingTwentyFiveReportsEveryTenthOnTheWindowThread) {
  std::vector<int> ids;
  for (int i = 0; i < 25; ++i) ids.push_back(Add(1, "客户" + std::to_string(i), std::to_string(13800000000LL + i)));
  // QueueDispatcher holds posted calls until RunUntil runs them on this thread, so progress and
  // done run here.
  QueueDispatcher window;
  std::atomic<bool> stop{false};
  TCustomerBatch batch(data_, window, stop);
  std::vector<std::pair<int, int>> progress;
  std::optional<bool> result;
  const std::thread::id window_thread = std::this_thread::get_id();
  ASSERT_TRUE(batch.Start({TBatchMode::Move, 2, Join(ids), Repeat(1, 25)},
                          [&](int index, int count) {
                            EXPECT_EQ(std::this_thread::get_id(), window_thread);
                            progress.emplace_back(index, count);
                          },
                          [&](bool ok) { result = ok; }));
  // Queued calls are run here until done has delivered a result.
  ASSERT_TRUE(window.RunUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  // Of 25 ids, indexes 0, 10 and 20 are reported.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 25}, {10, 25}, {20, 25}}));
  // Committed on the worker's connection, seen on the window thread's.
  EXPECT_EQ(Rows(2).size(), 25u);
  // All 25 customers left group 1.
  EXPECT_TRUE(Rows(1).empty());
}

TEST_F(CustomerBatchTest, StoppingDuringABatchOfFiveThousandLeavesEveryGroupAsItWas) {
  std::vector<int> ids;
  {
    db::Transaction t(db());
    // Five thousand customers alternate between groups 1 and 2, and their source groups alternate
    // to match.
    for (int i = 0; i < 5000; ++i) ids.push_back(Add(1 + i % 2, "客户" + std::to_string(i), std::to_string(i)));
    // Adds a second group 2 row with the same pair as customer index 1.
    Add(2, "客户1", "1");
    t.Commit();
  }
  std::string sources;
  for (int i = 0; i < 5000; ++i) sources += (i ? "," : "") + std::to_string(1 + i % 2);
  for (TBatchMode mode : {TBatchMode::Copy, TBatchMode::Move}) {
    // The whole database is dumped before each mode and compared after the stop.
    const std::string before = Dump(db());
    // The window thread's stop button, pressed while progress comes in;
    // the progress runs where the worker posts it.
    InlineDispatcher window;
    std::atomic<bool> stop{false};
    TCustomerBatch batch(data_, window, stop);
    std::optional<bool> result;
    int last_progress = -1;
    // Target group 3 is empty, so customers would be copied or moved there unless stopped.
    ASSERT_TRUE(batch.Start({mode, 3, Join(ids), sources},
                            [&](int index, int) {
                              last_progress = index;
                              // Stop is set at index 2500. The worker checks stop before each id,
                              // so it returns false at index 2501 and the transaction rolls back.
                              if (index == 2500) stop = true;
                            },
                            [&](bool ok) { result = ok; }));
    // Wait joins the worker; the inline done call has run by then.
    batch.Wait();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    // No report after 2500 shows the stop took effect before index 2510.
    EXPECT_EQ(last_progress, 2500);
    // The rollback leaves every group exactly as it was before the batch.
    EXPECT_EQ(Dump(db()), before);
  }
}

}  // namespace
}  // namespace quillon
