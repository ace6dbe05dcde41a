// The customer picker's rows over a small user database.
#include "pages/cust_select_list.h"

#include <gtest/gtest.h>

#include "core/db/data_module.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

// Selects every column that TCustRowReader requires, filters on a bound LIKE pattern, and orders
// by ID, which the expected name orders below rely on.
const char kByName[] =
    "select ID, GroupID, Cust_Name, PhoneNum, Cust_addr, Cust_Tel, Cust_Comp, Cust_Birth, Cust_EMail, "
    "Cust_Certi_ID from t_PhoneList where Cust_Name like ? order by ID";

class CustSelectList : public ::testing::Test {
 protected:
  // Every test starts from the extracted template database with t_PhoneList emptied and these five
  // customers inserted in order. "no number" has an empty number, so the reader drops it and four
  // rows remain.
  void SetUp() override {
    ASSERT_TRUE(data_.ExtractDbTemplate());
    ASSERT_TRUE(data_.OpenDatabase(data_.ASQLite3DB(), TDataM::kUserDbName, false));
    auto& db = data_.ASQLite3DB();
    db.Execute("delete from t_PhoneList");
    for (const auto& [name, number] : std::vector<std::pair<std::string, std::string>>{
             {"张三", "13800000001"},
             {"no number", ""},
             {"O'Brien \"Bob\" 100%", "13800000002"},
             {"O'Brien Bob 100", "13800000003"},
             {"李四", "13800000004"}}) {
      db.Execute("insert into t_PhoneList (GroupID, Cust_Name, PhoneNum, Cust_addr) values (1, ?, ?, 'addr')",
                 {name, number});
    }
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& r : list_.Rows()) out.push_back(r.CustName);
    return out;
  }

  platform::TempDir home_{"quillon-picker"};
  // Declared after home_, so the data module is built once the temporary folder exists.
  TDataM data_{home_.path().string() + "/user/", home_.path().string() + "/"};
  TSmsCustSelectList list_;
};

TEST_F(CustSelectList, ListsOnlyCustomersWithANumber) {
  ASSERT_TRUE(list_.Load(data_, {kByName, {"%"}}));
  // The row with an empty number is missing, and the rest come in insertion (ID) order.
  EXPECT_EQ(Names(), (std::vector<std::string>{"张三", "O'Brien \"Bob\" 100%", "O'Brien Bob 100", "李四"}));
  EXPECT_EQ(list_.Rows()[0].PhoneNum, "13800000001");
  EXPECT_EQ(list_.Rows()[0].CustAddr, "addr");
  EXPECT_EQ(list_.Rows()[0].GroupID, "1");
  EXPECT_EQ(list_.TickedCount(), 0);
  list_.SetAll(true);
  // Every row that TakeTicked hands over still has its number.
  for (const auto& r : list_.TakeTicked()) EXPECT_NE(r.PhoneNum, "");
}

TEST_F(CustSelectList, ABoundConditionWithQuotesAndPercentFindsItsRow) {
  // Quotes and "%" travel as values: an equality finds only the row that holds them.
  ASSERT_TRUE(list_.Load(data_,
                         {"select ID, GroupID, Cust_Name, PhoneNum, Cust_addr, Cust_Tel, Cust_Comp, Cust_Birth, "
                          "Cust_EMail, Cust_Certi_ID from t_PhoneList where Cust_Name = ?",
                          {"O'Brien \"Bob\" 100%"}}));
  EXPECT_EQ(Names(), std::vector<std::string>{"O'Brien \"Bob\" 100%"});
  // The quotes sit inside a LIKE pattern passed as a value: only the first O'Brien row contains
  // them.
  ASSERT_TRUE(list_.Load(data_, {kByName, {"%\"Bob\"%"}}));
  EXPECT_EQ(Names(), std::vector<std::string>{"O'Brien \"Bob\" 100%"});
}

TEST_F(CustSelectList, TicksAndCounter) {
  ASSERT_TRUE(list_.Load(data_, {kByName, {"%"}}));
  struct Step {
    const char* name;
    void (*act)(TSmsCustSelectList&);
    std::vector<bool> ticks;
    std::string counter;
  };
  // The steps act on the same list one after another, so each expectation builds on the last. For
  // example, Invert on {false, true, false, false} gives {true, false, true, true}, which is 3
  // ticked.
  const Step steps[] = {
      {"loaded", [](TSmsCustSelectList&) {}, {false, false, false, false}, " 记录数：4条。"},
      {"toggle one", [](TSmsCustSelectList& l) { l.Toggle(1); }, {false, true, false, false},
       " 记录数：4条，已选择1条。"},
      {"invert", [](TSmsCustSelectList& l) { l.Invert(); }, {true, false, true, true}, " 记录数：4条，已选择3条。"},
      {"toggle back", [](TSmsCustSelectList& l) { l.Toggle(0); }, {false, false, true, true},
       " 记录数：4条，已选择2条。"},
      {"all", [](TSmsCustSelectList& l) { l.SetAll(true); }, {true, true, true, true}, " 记录数：4条，已选择4条。"},
      {"none", [](TSmsCustSelectList& l) { l.SetAll(false); }, {false, false, false, false}, " 记录数：4条。"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act(list_);
    std::vector<bool> ticks;
    for (int i = 0; i < list_.Count(); ++i) ticks.push_back(list_.Ticked(i));
    EXPECT_EQ(ticks, s.ticks);
    EXPECT_EQ(list_.CounterText(), s.counter);
  }
}

// The ticked customers leave the list in its order, whole, and the list is
// empty afterwards, whichever of them were ticked.
TEST_F(CustSelectList, TakingTheTickedHandsThemOverInOrder) {
  struct Case {
    const char* name;
    std::vector<int> ticked;
    std::vector<std::string> taken;
  };
  // "some" ticks row 3 before row 0, yet the rows come back in list order, 张三 before 李四. "all"
  // reaches the path where the whole vector is handed over without an erase.
  const Case cases[] = {
      {"none", {}, {}},
      {"some", {3, 0}, {"张三", "李四"}},
      {"all", {0, 1, 2, 3}, {"张三", "O'Brien \"Bob\" 100%", "O'Brien Bob 100", "李四"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loaded again for each case, because TakeTicked leaves the list empty.
    ASSERT_TRUE(list_.Load(data_, {kByName, {"%"}}));
    for (int row : c.ticked) list_.Toggle(row);
    const std::vector<TSMSSelectData> taken = list_.TakeTicked();
    std::vector<std::string> names;
    for (const TSMSSelectData& r : taken) names.push_back(r.CustName);
    EXPECT_EQ(names, c.taken);
    for (const TSMSSelectData& r : taken) EXPECT_EQ(r.CustAddr, "addr");
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(list_.CounterText(), " 记录数：0条。");
  }
}

// A list fills the storage that an earlier list left behind: it shows only
// its own rows, unticked, and a list still open keeps its rows meanwhile.
TEST_F(CustSelectList, AListFillingAnEarlierListsStorageShowsOnlyItsOwnRows) {
  // list_ loads two rows first and stays open while `gone` and `next` pass storage through
  // SpareRows.
  ASSERT_TRUE(list_.Load(data_, {kByName, {"O'Brien%"}}));
  {
    TSmsCustSelectList gone;
    ASSERT_TRUE(gone.Load(data_, {kByName, {"%"}}));
    // `gone` dies with all four rows ticked. Its destructor gives that storage to the spare, which
    // `next` takes during Load's Clear, so `next` must show neither those rows nor their ticks.
    gone.SetAll(true);
  }
  TSmsCustSelectList next;
  ASSERT_TRUE(next.Load(data_, {kByName, {"张%"}}));
  ASSERT_EQ(next.Count(), 1);
  EXPECT_EQ(next.Rows()[0].CustName, "张三");
  EXPECT_FALSE(next.Ticked(0));
  EXPECT_EQ(next.TickedCount(), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"O'Brien \"Bob\" 100%", "O'Brien Bob 100"}));

  // Loading again over its own rows.
  next.SetAll(true);
  // Load clears the ticks and the incoming tick, so the new row comes in unticked even after
  // SetAll(true).
  ASSERT_TRUE(next.Load(data_, {kByName, {"李%"}}));
  ASSERT_EQ(next.Count(), 1);
  EXPECT_EQ(next.Rows()[0].CustName, "李四");
  EXPECT_EQ(next.TickedCount(), 0);
  EXPECT_FALSE(next.Ticked(0));
}

TEST_F(CustSelectList, AQueryThatCannotRunKeepsTheRowsAndSaysWhy) {
  ASSERT_TRUE(list_.Load(data_, {kByName, {"张%"}}));
  std::string error;
  // The table does not exist, so the statement fails to open before Clear runs, and the earlier
  // rows stay.
  EXPECT_FALSE(list_.Load(data_, {"select * from no_such_table", {}}, &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(Names(), std::vector<std::string>{"张三"});
  // This query runs but returns no GroupID column, and the reader's error names that column.
  EXPECT_FALSE(list_.Load(data_, {"select ID, Cust_Name from t_PhoneList", {}}, &error));
  EXPECT_NE(error.find("GroupID"), std::string::npos);
}

TEST_F(CustSelectList, AnEmptyCounterWithNoRows) {
  ASSERT_TRUE(list_.Load(data_, {kByName, {"nobody"}}));
  EXPECT_EQ(list_.CounterText(), " 记录数：0条。");
  // Invert on an empty list gives 0 - 0 = 0 ticked.
  list_.Invert();
  EXPECT_EQ(list_.TickedCount(), 0);
}

}  // namespace
}  // namespace quillon
