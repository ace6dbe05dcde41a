/*
 * Each test gets a fresh in-memory database, and SetUp runs every Create script from TableList
 * into it. AddGroup inserts a root group (Parent_id 0) whose Oper may be NULL, text or a number.
 * The cases use names with quotes, non-ASCII text and LIKE wildcards, plus damaged id columns.
 * They check which functions throw db::Error and which swallow errors into empty or false results.
 */
#include "core/db/customer_table.h"

#include <gtest/gtest.h>

#include "core/db/table_list.h"
#include "db_test_util.h"

namespace quillon {
namespace {

using quillon::testing::Scalar;

class CustomerTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every known table exists, empty, before each test.
    for (const auto& t : TableList()) db_.ExecScript(t.Create);
  }

  void AddGroup(int id, const std::string& name, const db::Value& oper) {
    db_.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name, Oper) values (?, 0, ?, ?)",
                {id, name, oper});
  }

  // A ":memory:" connection per fixture means no data carries over between tests.
  db::Connection db_ = db::Connection::Open(":memory:");
};

TEST_F(CustomerTableTest, NextTableIdIsMaxPlusOne) {
  EXPECT_EQ(NextTableID(db_, "t_PhoneListGroup", "ID"), 1);
  AddGroup(41, "a", "0");
  AddGroup(7, "b", "0");
  // The maximum of 41 and 7 gives 42, whatever the order of insertion.
  EXPECT_EQ(NextTableID(db_, "t_PhoneListGroup", "ID"), 42);
  // A table name carrying a second statement must throw, not run.
  EXPECT_THROW(NextTableID(db_, "t_PhoneListGroup; drop table t_content", "ID"), db::Error);
  EXPECT_THROW(NextTableID(db_, "no_such_table", "ID"), db::Error);

}

// A table made by another program may hold ids of any type; one that is not
// a usable id is a database fault like the others.
TEST_F(CustomerTableTest, NextTableIdReportsADamagedIdColumnAsADatabaseError) {
  // The column has no declared type, so each value keeps the type it was inserted with.
  db_.Execute("create table t_Other (ID)");
  db_.Execute("insert into t_Other values (7)");
  const db::Value cases[] = {db::Value("abc"), db::Value("12abc"), db::Value(""), db::Value(7.5),
                             db::Value("99999999999999999999"), db::Value(2147483647)};
  for (const db::Value& bad : cases) {
    // SQLite sorts any text above numbers, so each text case becomes the maximum; 7.5 and
    // 2147483647 win numerically over 7.
    db_.Execute("insert into t_Other values (?)", {bad});
    EXPECT_THROW(NextTableID(db_, "t_Other", "ID"), db::Error) << bad.text();
    // Keeps only the 7 so that each case starts alike.
    db_.Execute("delete from t_Other where ID <> 7");
  }
  // The text '41' sorts above 7 and parses whole, giving 42.
  db_.Execute("insert into t_Other values ('41')");  // a number kept as text
  EXPECT_EQ(NextTableID(db_, "t_Other", "ID"), 42);
}

TEST_F(CustomerTableTest, CountExecAndFirstValue) {
  // Both quote kinds show that values are bound, not spliced into the SQL.
  const std::string tricky = "O'Hara \"Scarlett\"";
  EXPECT_TRUE(ExecTempSQL(db_, "insert into t_PhoneList (GroupID, PhoneNum, Cust_name) values (?, ?, ?)",
                          {1, "13800000001", tricky}));
  EXPECT_TRUE(ExecTempSQL(db_, "insert into t_PhoneList (GroupID, PhoneNum, Cust_name) values (?, ?, ?)",
                          {1, "13800000002", nullptr}));
  EXPECT_EQ(CountSQLRows(db_, "select * from t_PhoneList where Cust_name = ?", {tricky}), 1);
  EXPECT_EQ(CountSQLRows(db_, "select * from t_PhoneList"), 2);
  EXPECT_THROW(CountSQLRows(db_, "select * from nowhere"), db::Error);
  // Errors propagate from both helpers.
  EXPECT_THROW(ExecTempSQL(db_, "update nowhere set a = ?", {1}), db::Error);

  EXPECT_EQ(QueryFirstValue(db_, "select PhoneNum from t_PhoneList where Cust_name = ?", {tricky}), "13800000001");
  // A NULL name reads as "".
  EXPECT_EQ(QueryFirstValue(db_, "select Cust_name from t_PhoneList where PhoneNum = ?", {"13800000002"}), "");
  EXPECT_EQ(QueryFirstValue(db_, "select Cust_name from t_PhoneList where PhoneNum = ?", {"none"}), "");
}

TEST_F(CustomerTableTest, NamesAndNumbersAreJoinedWithCommas) {
  // An empty result leaves both strings empty.
  EXPECT_EQ(ListNamesAndNumbers(db_, "select * from t_PhoneList").Names, "");
  for (auto [name, number] : {std::pair{"张三", "13800000001"}, {"O'Neil", "13800000002"}}) {
    db_.Execute("insert into t_PhoneList (GroupID, PhoneNum, Cust_name) values (1, ?, ?)", {number, name});
  }
  // "order by id" fixes the order of the joined lists.
  auto both = ListNamesAndNumbers(db_, "select Cust_Name, PhoneNum from t_PhoneList order by id");
  EXPECT_EQ(both.Names, "张三,O'Neil");
  EXPECT_EQ(both.Numbers, "13800000001,13800000002");
  // Without a phonenum column, Numbers stays empty.
  auto broken = ListNamesAndNumbers(db_, "select Cust_Name from t_PhoneList");  // no phonenum column
  EXPECT_EQ(broken.Numbers, "");
}

TEST_F(CustomerTableTest, UniqueGroupNameCountsCopiesNumerically) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> groups;  // name, Oper
    std::string name, oper, new_name;
  };
  // In these cases, "abc" casts to 0 and so gives N(1), "50_x" does not match the escaped "50%",
  // and "N(10)" shows the numeric maximum.
  const std::vector<Case> cases = {
      {{}, "N", "0", "N"},
      {{{"Other", "3"}}, "N", "0", "N"},
      {{{"N", "0"}, {"N(1)", "1"}}, "N", "2", "N(2)"},
      // Text comparison would find "9" and hand out N(10) twice.
      {{{"N", "0"}, {"N(9)", "9"}, {"N(10)", "10"}}, "N", "11", "N(11)"},
      {{{"N", "abc"}}, "N", "1", "N(1)"},
      // LIKE wildcards in the name are taken literally.
      {{{"50_x", "4"}}, "50%", "0", "50%"},
      {{{"O'Brien \"Co\"", "0"}}, "O'Brien \"Co\"", "1", "O'Brien \"Co\"(1)"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty group table with ids from 1.
    db_.Execute("delete from t_PhoneListGroup");
    int id = 0;
    for (const auto& [n, o] : c.groups) AddGroup(++id, n, o);
    auto got = UniqueGroupName(db_, c.name);
    EXPECT_EQ(got.Oper, c.oper) << c.name;
    EXPECT_EQ(got.NewName, c.new_name) << c.name;
  }
}

TEST_F(CustomerTableTest, GroupIdByNameFindsOrCreatesUnderTheRoot) {
  AddGroup(5, "VIP", "0");
  EXPECT_EQ(GroupIdByName(db_, "VIP"), "5");
  const std::string fresh = "新客户 'A'";
  // The next id after 5 is 6; the second call finds that group instead of creating another.
  EXPECT_EQ(GroupIdByName(db_, fresh), "6");
  EXPECT_EQ(GroupIdByName(db_, fresh), "6");
  // The created group sits under the root, Parent_id 0.
  EXPECT_EQ(QueryFirstValue(db_, "select Parent_id from t_PhoneListGroup where ID = ?", {6}), "0");
  AddGroup(9, "dup", "0");
  AddGroup(10, "dup", "0");
  // Two groups with the same name give "".
  EXPECT_EQ(GroupIdByName(db_, "dup"), "");
}

TEST_F(CustomerTableTest, FixUpsTouchOnlyEmptyValues) {
  // The Oper values are NULL, empty and "4", so only the first two should change.
  AddGroup(1, "a", nullptr);
  AddGroup(2, "b", "");
  AddGroup(3, "c", "4");
  FixGroupOper(db_);
  EXPECT_EQ(Scalar(db_, "select group_concat(Oper, '|') from (select Oper from t_PhoneListGroup order by ID)"),
            "0|0|4");

  db_.Execute("insert into t_PhoneList (PhoneNum, Cust_name) values (?, ?), (?, ?), (?, ?)",
              {"111", nullptr, "222", "", "333", "王五"});
  EXPECT_TRUE(FixCustomerNames(db_));
  EXPECT_EQ(Scalar(db_, "select group_concat(Cust_name, '|') from (select Cust_name from t_PhoneList order by id)"),
            "111|222|王五");

  MarkImported(db_);
  EXPECT_EQ(QueryFirstValue(db_, "select verion_id from t_verion"), "smsupdate");
  // With the tables dropped, FixCustomerNames reports false while FixGroupOper swallows its error.
  db_.ExecScript("DROP TABLE t_PhoneList; DROP TABLE t_PhoneListGroup");
  EXPECT_FALSE(FixCustomerNames(db_));
  FixGroupOper(db_);  // errors ignored
}

}  // namespace
}  // namespace quillon
