/*
 * Tests the customer page's pure pieces against a seeded test database and plain inputs: the SQL
 * that fills the grid, runs a search and deletes all customers, the choice of group for a new
 * customer, the grid and group menu rules, the joining of send numbers, and the card labels that
 * rename grid captions. The fixture builds the groups and customers once per test in SetUp, and
 * Names runs any TCustStatement and collects the customer names it returns, so each case compares
 * whole sets of names.
 */
#include "app/customers/sms_cust.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "customer_db_test_support.h"

namespace quillon {
namespace {

// Group 1 with awkward names, its subgroup 2 with one customer, group 3
// beside them.
class SmsCustStatementTest : public ::testing::Test {
 protected:
  // Group 2 hangs under group 1 and group 3 under the root 0. The names carry a quote and the LIKE
  // wildcards %, _ and backslash, each beside a look-alike (100x, axb), so a wildcard that is not
  // taken literally would show up as an extra name.
  void SetUp() override {
    db_.Group(1, 0, "客户");
    db_.Group(2, 1, "子组");
    db_.Group(3, 0, "其他");
    db_.Customer(1, "O'Brien", "13800000001");
    db_.Customer(1, "100%", "13800000002");
    db_.Customer(1, "100x", "13800000003");
    db_.Customer(1, "a_b", "13800000004");
    db_.Customer(1, "axb", "13800000005");
    db_.Customer(1, "c\\d", "13800000006");
    db_.Customer(2, "子组客户", "13900000001");
    db_.Customer(3, "张三", "13700000001");
  }

  // Binds st.Values in order to the prepared st.Sql and steps every row; a set makes row order and
  // repeated names irrelevant to the comparison.
  std::set<std::string> Names(const TCustStatement& st) {
    std::set<std::string> names;
    db::Statement q = db_.Db().Prepare(st.Sql);
    q.BindAll(st.Values);
    while (q.Step()) names.insert(q.Text("cust_name"));
    return names;
  }

  testing::CustomerDb db_;
};

// Worked cases: "3800000" matches only the six 138-numbers of group 1; "100" with "03" leaves 100x
// alone, because 100% has number ...02; exact 张三 with 13800000001 finds nothing, since his number
// is 13700000001 and both fields must match.
TEST_F(SmsCustStatementTest, GridAndSearchFindExactlyTheirRows) {
  const std::set<std::string> all = {"O'Brien", "100%", "100x", "a_b", "axb", "c\\d", "子组客户", "张三"};
  struct Case {
    const char* what;
    TCustStatement statement;
    std::set<std::string> names;
  };
  // Blank or space-only fields count as empty, so such a search returns every customer even in
  // exact mode.
  const Case cases[] = {
      {"root: every customer", GridStatement(0), all},
      {"a group: its own, not its subgroup's",
       GridStatement(1),
       {"O'Brien", "100%", "100x", "a_b", "axb", "c\\d"}},
      {"a subgroup", GridStatement(2), {"子组客户"}},
      {"neither field", SearchStatement({"", "", false}), all},
      {"neither field, exact", SearchStatement({"  ", "", true}), all},
      {"exact name with an apostrophe", SearchStatement({"O'Brien", "", true}), {"O'Brien"}},
      {"exact name is whole", SearchStatement({"O'Bri", "", true}), {}},
      {"fuzzy apostrophe", SearchStatement({"'B", "", false}), {"O'Brien"}},
      {"fuzzy percent is literal", SearchStatement({"%", "", false}), {"100%"}},
      {"fuzzy underscore is literal", SearchStatement({"_", "", false}), {"a_b"}},
      {"fuzzy backslash is literal", SearchStatement({"\\", "", false}), {"c\\d"}},
      {"fuzzy number only", SearchStatement({"", "3800000", false}),
       {"O'Brien", "100%", "100x", "a_b", "axb", "c\\d"}},
      {"exact number only, trimmed", SearchStatement({"", " 13900000001 ", true}), {"子组客户"}},
      {"fuzzy both", SearchStatement({"100", "03", false}), {"100x"}},
      {"exact both must agree", SearchStatement({"张三", "13800000001", true}), {}},
  };
  // Each failure is labelled with its case's description.
  for (const Case& c : cases) EXPECT_EQ(Names(c.statement), c.names) << c.what;
}

// Deleting group 1 removes its six customers and leaves two rows (the subgroup's and group 3's);
// deleting the root 0 empties t_PhoneList.
TEST_F(SmsCustStatementTest, DeleteAllTakesTheGroupOrEveryCustomer) {
  const TCustStatement group = DeleteAllStatement(1);
  db_.Db().Execute(group.Sql, group.Values);
  EXPECT_EQ(db_.Count("t_PhoneList"), 2);
  EXPECT_EQ(db_.Customers(2).size(), 1u) << "the subgroup keeps its customers";
  const TCustStatement root = DeleteAllStatement(0);
  db_.Db().Execute(root.Sql, root.Values);
  EXPECT_EQ(db_.Count("t_PhoneList"), 0);
}

// A selected group id comes back unchanged; the root or no selection yields one ungrouped group,
// made on the first call and reused after, so its name is counted once.
TEST_F(SmsCustStatementTest, NewCustomerGoesToTheSelectionOrToOneUngroupedGroup) {
  EXPECT_EQ(NewCustomerGroup(db_.Db(), std::string("3")), "3");
  const std::string made = NewCustomerGroup(db_.Db(), std::string("0"));
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(NewCustomerGroup(db_.Db(), std::nullopt), made);
  EXPECT_EQ(db_.Count("t_PhoneListGroup where group_name = '未分组'"), 1);
  // Two groups of that name leave the command without a group.
  db_.Group(99, 0, kUngroupedName);
  EXPECT_EQ(NewCustomerGroup(db_.Db(), std::string("0")), "");
}

// Row items follow whether rows exist; delete-all needs rows and is off in search mode;
// new-customer is always on. The page keeps the mode itself: SearchDone hides delete-all and
// GroupLoaded brings it back.
TEST(SmsCustRules, GridMenuFollowsRowsAndSearchMode) {
  struct Case {
    bool rows, search, row_items, delete_all;
  };
  const Case cases[] = {
      {false, false, false, false},
      {true, false, true, true},
      {true, true, true, false},
      {false, true, false, false},
  };
  for (const Case& c : cases) {
    const TGridMenuRules r = GridMenuRules(c.rows, c.search);
    EXPECT_EQ(r.RowItems, c.row_items) << c.rows << c.search;
    EXPECT_EQ(r.DeleteAllItems, c.delete_all) << c.rows << c.search;
    EXPECT_TRUE(r.NewCustomer);
  }
  TSmsCust page;
  page.SearchDone();
  EXPECT_FALSE(page.GridMenu(true).DeleteAllItems);
  page.GroupLoaded();
  EXPECT_TRUE(page.GridMenu(true).DeleteAllItems);
}

// Only the root 0 hides delete-group; another id or no selection shows it. GroupIdOf gives -1 for
// text that is not a number and for an empty string.
TEST(SmsCustRules, GroupMenuHidesDeleteForTheRoot) {
  EXPECT_FALSE(GroupMenuRules(0).DeleteGroupVisible);
  EXPECT_TRUE(GroupMenuRules(7).DeleteGroupVisible);
  EXPECT_TRUE(GroupMenuRules(std::nullopt).DeleteGroupVisible);
  EXPECT_EQ(GroupIdOf("12"), 12);
  EXPECT_EQ(GroupIdOf("A1"), -1);
  EXPECT_EQ(GroupIdOf(""), -1);
}

TEST(SmsCustRules, SendNumbersAreTrimmedNonEmptyInOrder) {
  // Spaces and tabs are trimmed, blank entries dropped, order kept, and the rest joined with
  // newlines without a trailing one.
  EXPECT_EQ(JoinSendNumbers({" 13800000002 ", "", "   ", "13800000001", "\t139\t"}), "13800000002\n13800000001\n139");
  EXPECT_EQ(JoinSendNumbers({" ", ""}), "");
}

TEST(SmsCustLabels, DefaultCardLabelsCaptionTheirColumns) {
  testing::CustomerDb db;
  TFieldLabels labels;
  // A fresh database already holds default card labels, so loading succeeds without setup.
  ASSERT_TRUE(LoadCardLabels(db.Db(), labels));
  std::vector<std::string> fields, captions;
  for (const TCustGridColumn& c : CustGridColumns()) {
    fields.emplace_back(c.Field);
    captions.emplace_back(c.Caption);
  }
  // Each shown caption is the field's label where one exists, else the column's own caption.
  const std::vector<std::string> shown = LabelledCaptions(fields, captions, labels);
  auto caption = [&](const std::string& field) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == field) return shown[i];
    }
    return std::string("?");
  };
  EXPECT_EQ(caption("cust_addr"), "客户联系地址");
  EXPECT_EQ(caption("cust_email"), "电子邮箱");
  EXPECT_EQ(caption("cust_birth"), "出生日期");
  EXPECT_EQ(caption("cust_certi_id"), "身份证号");
  EXPECT_EQ(caption("phonenum"), "手机号码") << "a column without a label keeps its caption";
  // Letter case of the field names does not matter.
  const auto renamed = LabelledCaptions(fields, captions, {{"FIELD_VALUE2", "会员等级"}});
  // Column 13 is expected to be the field_value2 column, so the label given in upper case must
  // reach it.
  EXPECT_EQ(renamed[13], "会员等级");
}

}  // namespace
}  // namespace quillon
