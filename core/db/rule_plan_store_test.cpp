/*
 * Tests the rule plan store against a user database copied from the template. Each test saves,
 * loads, copies, replaces, enables or deletes plans through the store's functions. It checks the
 * result through LoadPlan or ListPlans and also in the raw t_filter and t_filter_proc rows and
 * their F0–F7 and P0–P3 detail tables. Plan() fills in details only for the kinds it ticks, so a
 * plan that loads back equal proves the round trip. Dump snapshots the whole database, which lets
 * the refusal and failure tests show that nothing was written.
 */
#include "core/db/rule_plan_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/db/data_module.h"
#include "db_test_util.h"

namespace quillon {
namespace {

using quillon::testing::Dump;
using quillon::testing::Scalar;

// Conditions and actions are indexed by kind number; the tests pass condition kinds 0–7 and action
// kinds 0–3, and a repeated number just ticks the same kind again.
TRulePlan Plan(std::string name, std::vector<int> conditions, std::vector<int> actions) {
  TRulePlan plan;
  plan.Name = std::move(name);
  plan.Enabled = true;
  for (int c : conditions) plan.Conditions[static_cast<std::size_t>(c)] = true;
  for (int a : actions) plan.Actions[static_cast<std::size_t>(a)] = true;
  // Details only where their kind is ticked: the rest stays empty, as a
  // load leaves it.
  if (plan.Conditions[0]) plan.Groups = {{7, "客户", 3}, {9, "VIP 'a'", 0}};
  if (plan.Conditions[1]) plan.FileName = "/home/u/numbers.txt";
  if (plan.Conditions[2]) plan.Content = "TD";
  if (plan.Conditions[3]) plan.ContentList = "是\n好\n1";
  if (plan.Conditions[4]) plan.Pair1 = {"FW", "/home/u/codes.xls"};
  if (plan.Conditions[5]) {
    plan.Date1 = "2024-01-05";
    plan.Date2 = "2024-02-01";
  }
  if (plan.Conditions[6]) plan.Pair2 = {"CX", "/home/u/more.txt"};
  // Condition 7 and action 3 carry no detail fields, which is why the cases below pair each kind
  // under test with one of them.
  if (plan.Actions[0]) {
    plan.BoxID = 4;
    plan.BoxParentID = 1;
    plan.BoxName = "客户回复";
  }
  if (plan.Actions[1]) {
    plan.Reply = "谢谢您的回复";
    plan.ReplyUseWap = "0";
    plan.ReplyWapAddr = "http://wap.example/";
  }
  if (plan.Actions[2]) plan.ForwardNumbers = "13800000000\n13900000000";
  return plan;
}

// A user database written from the program's template, with the customer
// groups and the box the plans name, and the customer-data password row
// as the account options keep it.
class RulePlanStoreTest : public ::testing::Test {
 protected:
  // Every test starts from a fresh template copy in its own temp dir. Group 7's parent is 3 and
  // box 4's parent is 1, while group 55 has no row; the parent test relies on both.
  void SetUp() override {
    quillon::testing::WriteAll(dir_ / "quillon.db", std::string(TemplateDatabase()));
    db_ = db::Connection::Open(dir_ / "quillon.db", db::OpenMode::ReadWrite);
    // The t_filter_proc row with id 1 named 'Cust' is the password row that plan operations must
    // leave alone.
    db_.ExecScript(
        "insert into t_PhoneListGroup(ID, Parent_id, group_Name) values(3, 0, '全部'), (7, 3, '客户'), "
        "(9, 0, 'VIP ''a''');"
        "insert into sms_box(id, parent_id, box_name, readonly, table_name) values(1, 0, '收件箱', 'False', "
        "'sms_receive'), (4, 1, '客户回复', 'False', 'sms_receive');"
        "insert into t_filter_proc(id, filter_name, proc_index, oper) values(1, 'Cust', '1', 'c1pher');");
  }

  // stoi throws on text that is not a number, so this is meant for queries that always yield one,
  // such as count(*).
  int Count(const std::string& sql, const db::Values& values = {}) { return std::stoi(Scalar(db_, sql, values)); }
  // Every row that hangs from a plan's condition and action rows.
  int Rows(const std::string& name) {
    // Sums the name's F0–F7 rows by filter_id and P0–P3 rows by proc_id, plus its own t_filter and
    // t_filter_proc rows, so zero means the name left no trace.
    int n = 0;
    for (int f = 0; f < 8; ++f) {
      n += Count("select count(*) from F" + std::to_string(f) +
                     " where filter_id in (select id from t_filter where filter_name = ?)",
                 {name});
    }
    for (int p = 0; p < 4; ++p) {
      n += Count("select count(*) from P" + std::to_string(p) +
                     " where proc_id in (select id from t_filter_proc where filter_name = ?)",
                 {name});
    }
    return n + Count("select count(*) from t_filter where filter_name = ?", {name}) +
           Count("select count(*) from t_filter_proc where filter_name = ?", {name});
  }

  quillon::testing::TempDir dir_;
  db::Connection db_;
};

TEST_F(RulePlanStoreTest, EachKindOfConditionAndActionComesBackAsSaved) {
  struct Case {
    const char* what;
    std::vector<int> conditions, actions;
  };
  // Each case ticks one kind next to a detail-less partner so that only that kind's detail is
  // exercised; the last case ticks every kind.
  const Case cases[] = {
      {"condition 0: groups", {0}, {3}},           {"condition 1: a file", {1}, {3}},
      {"condition 2: a content", {2}, {3}},        {"condition 3: a content list", {3}, {3}},
      {"condition 4: the first pair", {4}, {3}},   {"condition 5: two dates", {5}, {3}},
      {"condition 6: the second pair", {6}, {3}},  {"condition 7: any reply", {7}, {3}},
      {"action 0: a box", {7}, {0}},               {"action 1: a reply", {7}, {1}},
      {"action 2: forward numbers", {7}, {2}},     {"action 3: delete", {7}, {3}},
      {"every kind", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRulePlan plan = Plan("方案" + std::to_string(++n), c.conditions, c.actions);
    // Alternates the flag, so plan 1 is saved disabled and plan 2 enabled, which the listed[0] and
    // listed[1] checks depend on.
    plan.Enabled = n % 2 == 0;
    ASSERT_EQ(SavePlan(db_, plan), TPlanWrite::kDone);
    EXPECT_EQ(LoadPlan(db_, plan.Name), plan);
  }
  const std::vector<TPlanListItem> listed = ListPlans(db_);
  ASSERT_EQ(listed.size(), std::size(cases)) << "one item per plan, whatever its rows";
  EXPECT_EQ(listed[0].Name, "方案1");
  EXPECT_FALSE(listed[0].Enabled);
  EXPECT_TRUE(listed[1].Enabled);
  // 方案13 is the every-kind case: one t_filter row per ticked condition, hence 8.
  EXPECT_EQ(Scalar(db_, "select count(*) from t_filter where filter_name = '方案13'"), "8");
}

TEST_F(RulePlanStoreTest, ParentsComeFromTheGroupsAndBoxesAsTheyAreNow) {
  // The padded name and the parents given here differ from what the database holds, so the saved
  // rows show which source each value came from.
  TRulePlan plan = Plan(" 移动 ", {0}, {0});
  plan.Groups = {{7, "客户", 0}, {55, "已删除", 2}};
  plan.BoxParentID = 0;
  ASSERT_EQ(SavePlan(db_, plan), TPlanWrite::kDone);
  // Group 7 exists, so its parent is 3 from t_PhoneListGroup rather than the 0 given; group 55 has
  // no row, so the plan's own 2 is kept.
  EXPECT_EQ(Scalar(db_, "select group_concat(groupparent_id, ',') from F0"), "3,2")
      << "the group's parent from the groups, the plan's own for a group that is gone";
  // Box 4's parent comes from sms_box (1) despite BoxParentID 0, readonly is written as True, and
  // the remaining columns stay null.
  EXPECT_EQ(Scalar(db_, "select box_id || '|' || parent_id || '|' || box_name || '|' || readonly || '|' || "
                        "coalesce(img_index, sel_index, table_name, 'null') from P0"),
            "4|1|客户回复|True|null");
  EXPECT_EQ(Scalar(db_, "select distinct filter_name from t_filter"), "移动") << "the name is stored trimmed";
}

TEST_F(RulePlanStoreTest, ACopyGetsRowsOfItsOwnAndLeavesTheOriginal) {
  TRulePlan plan = Plan("原方案", {0, 4}, {1, 2});
  plan.Enabled = false;
  ASSERT_EQ(SavePlan(db_, plan), TPlanWrite::kDone);
  // Snapshot of the original's ids, names and kinds plus its group rows, compared after the copy
  // to show none of them changed.
  const std::string before = Scalar(db_, "select group_concat(id || filter_name || qlf_index) from t_filter") +
                             Scalar(db_, "select group_concat(id || filter_id || group_name) from F0");

  ASSERT_EQ(CopyPlan(db_, "原方案", "新方案"), TPlanWrite::kDone);
  TRulePlan expected = plan;
  expected.Name = "新方案";
  EXPECT_EQ(LoadPlan(db_, "新方案"), expected);
  EXPECT_EQ(LoadPlan(db_, "原方案"), plan);
  // Every id of the copy lies above every id of the original, so the two plans share no detail
  // rows.
  EXPECT_GT(Count("select min(id) from t_filter where filter_name = '新方案'"),
            Count("select max(id) from t_filter where filter_name = '原方案'"))
      << "the copy's rows have ids of their own";
  // The two groups give two F0 rows and the one reply gives one P1 row.
  EXPECT_EQ(Count("select count(*) from F0 where filter_id in (select id from t_filter where filter_name = '新方案')"),
            2);
  EXPECT_EQ(Count("select count(*) from P1 where proc_id in (select id from t_filter_proc where filter_name = "
                  "'新方案')"),
            1);
  EXPECT_EQ(Scalar(db_, "select group_concat(id || filter_name || qlf_index) from t_filter where filter_name = "
                        "'原方案'") +
                Scalar(db_, "select group_concat(id || filter_id || group_name) from F0 where filter_id in "
                            "(select id from t_filter where filter_name = '原方案')"),
            before);
}

TEST_F(RulePlanStoreTest, DeletingTakesEveryRowOfThePlanAndNothingElse) {
  // 甲 has every kind, so deleting it touches every detail table; 乙's row total is taken first to
  // show it is untouched.
  ASSERT_EQ(SavePlan(db_, Plan("甲", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3})), TPlanWrite::kDone);
  ASSERT_EQ(SavePlan(db_, Plan("乙", {0, 5}, {0, 2})), TPlanWrite::kDone);
  const int other = Rows("乙");
  DeletePlan(db_, "甲");
  EXPECT_EQ(Rows("甲"), 0);
  EXPECT_EQ(Rows("乙"), other);
  // The password row is checked field by field after the delete.
  EXPECT_EQ(Scalar(db_, "select filter_name || proc_index || oper from t_filter_proc where id = 1"), "Cust1c1pher");

  // Under the password's name only condition rows an import left go.
  db_.ExecScript("insert into t_filter(id, filter_name, qlf_index) values(90, 'Cust', 7);"
                 "insert into F7(filter_id) values(90);");
  // Even with a condition row under the password's name, that name does not load as a plan.
  EXPECT_FALSE(LoadPlan(db_, kCustomerPasswordFilter));
  // Deleting under that name removes the t_filter row and its F7 detail, while the t_filter_proc
  // row with id 1 stays.
  DeletePlan(db_, kCustomerPasswordFilter);
  EXPECT_EQ(Count("select count(*) from t_filter where filter_name = 'Cust'"), 0);
  EXPECT_EQ(Count("select count(*) from F7"), 0);
  EXPECT_EQ(Scalar(db_, "select filter_name || proc_index || oper from t_filter_proc where id = 1"), "Cust1c1pher");
}

TEST_F(RulePlanStoreTest, EnablingAndDisablingFollowTheList) {
  ASSERT_EQ(SavePlan(db_, Plan("甲", {2, 7}, {3})), TPlanWrite::kDone);
  ASSERT_EQ(SavePlan(db_, Plan("乙", {7}, {3})), TPlanWrite::kDone);
  // 甲 has two conditions and so two t_filter rows; each one gets the flag, stored as the text
  // False.
  SetPlansEnabled(db_, {{"甲", false}, {"乙", true}});
  EXPECT_EQ(Scalar(db_, "select group_concat(enabled) from t_filter where filter_name = '甲'"), "False,False");
  SetPlansEnabled(db_, {{"甲", true}, {"乙", false}});
  // The second call's flags win: 甲 is listed enabled and 乙 disabled.
  const auto listed = ListPlans(db_);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0].Enabled);
  EXPECT_FALSE(listed[1].Enabled);
}

TEST_F(RulePlanStoreTest, ANameOfAnotherPlanOrOfThePasswordRowIsRefused) {
  ASSERT_EQ(SavePlan(db_, Plan("甲", {7}, {3})), TPlanWrite::kDone);
  ASSERT_EQ(SavePlan(db_, Plan("乙", {7}, {3})), TPlanWrite::kDone);
  const std::string before = Dump(db_);
  // Names that collide once trimmed: another plan's and the password row's. Each counts as taken
  // even with 乙 passed to PlanNameTaken as the plan being edited.
  for (const char* name : {"甲", " 甲 ", "Cust", " Cust"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(PlanNameTaken(db_, name, "乙"));
    EXPECT_EQ(SavePlan(db_, Plan(name, {7}, {3})), TPlanWrite::kNameTaken);
    EXPECT_EQ(CopyPlan(db_, "乙", name), TPlanWrite::kNameTaken);
    EXPECT_EQ(ReplacePlan(db_, "乙", Plan(name, {7}, {3})), TPlanWrite::kNameTaken);
  }
  // No refused write leaves any row changed.
  EXPECT_EQ(Dump(db_), before);

  // An edit may keep its own name, and any name nobody has is free.
  EXPECT_EQ(ReplacePlan(db_, "乙", Plan("乙", {2}, {1})), TPlanWrite::kDone);
  EXPECT_EQ(LoadPlan(db_, "乙"), Plan("乙", {2}, {1}));
  // A rename moves the plan: 乙's rows all go and 丙 loads with the new content.
  EXPECT_EQ(ReplacePlan(db_, "乙", Plan("丙", {7}, {3})), TPlanWrite::kDone);
  EXPECT_FALSE(LoadPlan(db_, "乙"));
  EXPECT_EQ(Rows("乙"), 0);
  EXPECT_EQ(LoadPlan(db_, "丙"), Plan("丙", {7}, {3}));
  // Names are compared case-sensitively, so 'cust' does not match the stored 'Cust'.
  EXPECT_FALSE(PlanNameTaken(db_, "cust")) << "the password row's name is matched as stored";
}

// The password row's name is the account options', whether or not a
// password is kept yet: a plan never takes it, also in a database without
// that row.
TEST_F(RulePlanStoreTest, ThePasswordRowsNameIsRefusedWhereNoPasswordIsKept) {
  // With the password row removed, the name is refused by kCustomerPasswordFilter alone.
  db_.Execute("delete from t_filter_proc where filter_name = ?", {std::string(kCustomerPasswordFilter)});
  ASSERT_EQ(SavePlan(db_, Plan("乙", {7}, {3})), TPlanWrite::kDone);
  const std::string before = Dump(db_);
  for (const char* name : {"Cust", " Cust"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(PlanNameTaken(db_, name));
    EXPECT_EQ(SavePlan(db_, Plan(name, {7}, {3})), TPlanWrite::kNameTaken);
    EXPECT_EQ(CopyPlan(db_, "乙", name), TPlanWrite::kNameTaken);
    EXPECT_EQ(ReplacePlan(db_, "乙", Plan(name, {7}, {3})), TPlanWrite::kNameTaken);
  }
  EXPECT_EQ(Dump(db_), before);
}

TEST_F(RulePlanStoreTest, AnEditOrACopyThatFailsLeavesEveryRow) {
  ASSERT_EQ(SavePlan(db_, Plan("甲", {0, 1}, {2})), TPlanWrite::kDone);
  // The first condition goes in; its detail is refused.
  db_.ExecScript("create trigger refuse before insert on F1 begin select raise(abort, 'refused'); end");
  // Taken after the trigger exists, so only the writes that follow are compared.
  const std::string before = Dump(db_);
  // The abort comes partway through the replace, after some rows are written, and every row must
  // end up as it was.
  EXPECT_THROW(ReplacePlan(db_, "甲", Plan("甲", {0, 1}, {0})), db::Error);
  EXPECT_EQ(Dump(db_), before);
  // The copy reaches an F1 insert as well, because 甲 has condition 1.
  EXPECT_THROW(CopyPlan(db_, "甲", "乙"), db::Error);
  EXPECT_EQ(Dump(db_), before);
  // No transaction is left open after the throw.
  EXPECT_FALSE(db_.InTransaction());
}

// The older product's data holds detail rows whose condition or action row
// is gone; a plan saved or copied later takes their ids and must not load
// them in place of its own.
TEST_F(RulePlanStoreTest, DetailRowsLeftUnderANewIdAreNotTakenOver) {
  const TRulePlan original = Plan("原方案", {2}, {2});
  ASSERT_EQ(SavePlan(db_, original), TPlanWrite::kDone);
  TRulePlan plan = Plan("价格", {0, 2}, {1, 2});
  plan.Content = "price";
  plan.ForwardNumbers = "13700000007";
  TRulePlan copy = original;
  copy.Name = "副本";
  // expected is a reference and the lambdas capture by reference. The edited-plan case therefore
  // writes the same plan the first case saved.
  const struct {
    const char* what;
    std::function<TPlanWrite()> write;
    const TRulePlan& expected;
  } cases[] = {
      {"a new plan", [&] { return SavePlan(db_, plan); }, plan},
      {"a copy", [&] { return CopyPlan(db_, "原方案", "副本"); }, copy},
      // Its old rows are not the last: the new ones go above the copy's.
      {"an edited plan", [&] { return ReplacePlan(db_, "价格", plan); }, plan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Stale rows under every id the next rows take.
    const int filter = Count("select max(id) from t_filter") + 1;
    const int proc = Count("select max(id) from t_filter_proc") + 1;
    for (int id = filter; id < filter + 3; ++id) {
      db_.Execute("insert into F0(filter_id, group_name, group_id, groupparent_id) values(?, '旧组', 55, 0)", {id});
      db_.Execute("insert into F2(filter_id, content) values(?, 'stale words')", {id});
    }
    for (int id = proc; id < proc + 3; ++id) {
      db_.Execute("insert into P1(proc_id, content, usewap, wapaddr) values(?, 'stale reply', '1', 'x')", {id});
      db_.Execute("insert into P2(proc_id, content) values(?, '13999999999')", {id});
    }
    // An equal load proves none of the stale group, content, reply or forward rows were taken in
    // as the plan's own.
    ASSERT_EQ(c.write(), TPlanWrite::kDone);
    EXPECT_EQ(LoadPlan(db_, c.expected.Name), c.expected);
  }
  // The copy's source keeps its own details after all three writes.
  EXPECT_EQ(LoadPlan(db_, "原方案"), original);
}

TEST_F(RulePlanStoreTest, RowsOfAnUnknownKindAreLeftOutAndDeletedWithTheirPlan) {
  // Rows of kinds 12, 'abc', 2.5 and -1 are no known kind, and 13 and 14 are both kind 1. The F5
  // row's filter 99 has no t_filter row, and action 20 has kind 9.
  db_.ExecScript(
      "insert into t_filter(id, filter_name, qlf_index, enabled) values"
      " (10, '旧', 12, 'TRUE'), (11, '旧', 'abc', 'True'), (12, '旧', 2.5, 'True'), (13, '旧', 1, 'True'),"
      " (14, '旧', 1, 'True'), (15, '旧', -1, 'True');"
      "insert into F1(filter_id, filename) values(13, '/a.txt'), (14, '/b.txt');"
      "insert into F2(filter_id, content) values(12, 'x'), (10, 'y');"
      "insert into F5(filter_id, date1, date2) values(99, '2008/1/5', '2008/2/5');"
      "insert into t_filter_proc(id, filter_name, proc_index) values (20, '旧', 9), (21, '旧', 2);"
      "insert into P2(proc_id, content) values(21, '138'), (20, '139');");
  // Only row 13's file from the two kind-1 rows and proc 21's forward numbers load; the unknown
  // kinds and their details are dropped.
  const auto plan = LoadPlan(db_, "旧");
  ASSERT_TRUE(plan);
  TRulePlan expected;
  expected.Name = "旧";
  expected.Enabled = true;
  expected.Conditions[1] = true;
  expected.FileName = "/a.txt";
  expected.Actions[2] = true;
  expected.ForwardNumbers = "138";
  EXPECT_EQ(*plan, expected);

  // The copy is made of what loads, so it equals the same plan under the new name.
  ASSERT_EQ(CopyPlan(db_, "旧", "新"), TPlanWrite::kDone);
  expected.Name = "新";
  EXPECT_EQ(LoadPlan(db_, "新"), expected);

  DeletePlan(db_, "旧");
  EXPECT_EQ(Rows("旧"), 0);
  // F2's rows under the unknown-kind filters 12 and 10 go with the plan, as does the P2 row under
  // action 20 of kind 9.
  EXPECT_EQ(Count("select count(*) from F2"), 0);
  EXPECT_EQ(Count("select count(*) from P2 where content = '139'"), 0);
  EXPECT_EQ(Count("select count(*) from F5"), 1) << "a detail row without a plan is no plan's";

  // A plan of unknown kinds alone, and one that is gone, have nothing to
  // copy: no row is written under the new name.
  db_.ExecScript(
      "insert into t_filter(id, filter_name, qlf_index, enabled) values (30, '怪', 12, 'True');"
      "insert into t_filter_proc(id, filter_name, proc_index) values (31, '怪', 9);");
  // 怪 holds only unknown kinds and 旧 was just deleted; both must report kNothingToCopy and write
  // no row under 空.
  for (const char* name : {"怪", "旧"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CopyPlan(db_, name, "空"), TPlanWrite::kNothingToCopy);
    EXPECT_EQ(Count("select count(*) from t_filter where filter_name = '空'") +
                  Count("select count(*) from t_filter_proc where filter_name = '空'"),
              0);
  }
}

}  // namespace
}  // namespace quillon
