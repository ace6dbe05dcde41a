/*
 * Tests customer_store against a fresh copy of the template database for every test, written into
 * a temporary folder. Fixture helpers add customers directly, count rows, and install triggers
 * that abort chosen statements, so the rollback paths can be checked. GroupTreeStoreTest builds
 * the tree 1 > 2 > 3 plus 4 at the top, with two customers per group, for the delete and move
 * tests. The texts used include quotes, percent signs, underscores, SQL-like text, tabs and
 * padding, to show that values are bound and never formatted into SQL.
 */
#include "core/db/customer_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/strings.h"
#include "core/db/data_module.h"
#include "db_test_util.h"
#include "kzcommon/certid.h"

namespace quillon {
namespace {

using quillon::testing::Scalar;

// A user database written from the program's template, as a first start
// writes it, in a scratch folder.
class CustomerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test writes the template bytes again, so changes from one test never reach another.
    quillon::testing::WriteAll(dir_ / "quillon.db", std::string(TemplateDatabase()));
    db_ = db::Connection::Open(dir_ / "quillon.db", db::OpenMode::ReadWrite);
  }

  int AddCustomer(int group, const std::string& name, const std::string& number) {
    // Only group, name and number are set; every other column keeps its table default.
    db_.Execute("insert into t_PhoneList (GroupID, Cust_name, PhoneNum) values (?, ?, ?)", {group, name, number});
    return static_cast<int>(db_.LastInsertRowId());
  }
  int Count(const std::string& sql, const db::Values& values = {}) {
    // The argument is the part after "from", optionally with a where clause.
    return std::stoi(Scalar(db_, "select count(*) from " + sql, values));
  }
  // A trigger that refuses the statement when `when` holds.
  void Refuse(const std::string& event, const std::string& when) {
    // Numbered names keep the triggers of one test apart. raise(abort) fails the statement, which
    // the store sees as db::Error.
    db_.ExecScript("create trigger refuse_" + std::to_string(++triggers_) + " before " + event +
                   " for each row when " + when + " begin select raise(abort, 'refused by the fixture'); end");
  }

  quillon::testing::TempDir dir_;
  db::Connection db_;
  int triggers_ = 0;
};

// Group and customer texts with the characters that formatted SQL breaks
// on come back as typed; the customer's texts lose only their blanks at the
// ends, group names are kept whole and listed trimmed.
TEST_F(CustomerStoreTest, TextsAreStoredAsTyped) {
  const std::vector<std::string> texts = {
      "O'Brien",  "say \"hi\"", "100%",   "50%_off", "张三 李四", "  padded  ", "'); drop table t_PhoneList; --",
      "a\"b'c%d", "\\n",        "客户\t"};
  int group = 1;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Customer fields are expected back trimmed.
    const std::string trimmed(Trim(text));
    ASSERT_TRUE(InsertGroup(db_, group, 0, text));
    EXPECT_TRUE(GroupNameExists(db_, text));
    // Group names are stored whole, blanks included.
    EXPECT_EQ(Scalar(db_, "select group_Name from t_PhoneListGroup where ID = ?", {group}), text);
    ASSERT_TRUE(RenameGroup(db_, group, text + "2"));
    EXPECT_EQ(Scalar(db_, "select group_Name from t_PhoneListGroup where ID = ?", {group}), text + "2");

    TCustInfo c;
    c.GroupID = group;
    c.CustName = text;
    c.PhoneNum = "13800000000";
    c.CustRemark = text;
    c.CustEMail = text;
    c.FieldValue5 = text;
    // Extra is not part of the insert, so it reads back empty.
    c.Extra = "never stored";
    ASSERT_TRUE(InsertCustomer(db_, c));
    TCustInfo back;
    ASSERT_TRUE(LoadCustInfo(db_, static_cast<int>(db_.LastInsertRowId()), back));
    EXPECT_EQ(back.GroupID, group);
    EXPECT_EQ(back.CustName, trimmed);
    EXPECT_EQ(back.CustRemark, trimmed);
    EXPECT_EQ(back.CustEMail, trimmed);
    EXPECT_EQ(back.FieldValue5, trimmed);
    EXPECT_EQ(back.Extra, "");
    // The group id is passed as text here.
    EXPECT_TRUE(CustomerExists(db_, "13800000000", std::to_string(group)));

    ASSERT_TRUE(SaveCardLabel(db_, "field_value1", text));
    TFieldLabels labels;
    ASSERT_TRUE(LoadCardLabels(db_, labels));
    // Saving the same field in every round still leaves one row, because later saves update it.
    EXPECT_EQ(Count("t_card_lable where Field_name = ?", {"field_value1"}), 1);
    EXPECT_EQ(Scalar(db_, "select field_Desc from t_card_lable where Field_name = ?", {"field_value1"}), text);
    ++group;
  }
  EXPECT_EQ(Count("t_PhoneList"), static_cast<int>(texts.size()));
  const std::vector<std::string> names = ListGroupNames(db_);
  ASSERT_EQ(names.size(), texts.size());
  // The listed name is trimmed at both ends, but the inner blanks stay.
  EXPECT_NE(std::find(names.begin(), names.end(), "padded  2"), names.end());
  EXPECT_FALSE(CustomerExists(db_, "13800000000", "999"));
  // The first group was renamed to its name plus "2", so the old name is gone.
  EXPECT_FALSE(GroupNameExists(db_, "O'Brien"));  // renamed away
}

TEST_F(CustomerStoreTest, EveryTextFieldOfACustomerRoundTrips) {
  TCustInfo c;
  c.GroupID = 7;
  c.CustName = "王五";
  c.PhoneNum = "13912345678";
  c.CustGender = "男";
  c.CustTel = "010-1234";
  c.CustAddr = "addr";
  c.CustHomeAdd = "home";
  c.CustBirth = "1980-02-29";
  c.CustRemark = "remark";
  c.CustEMail = "a@b.c";
  c.CustComp = "comp";
  c.CustCertiID = "110101198002290011";
  c.SendBirth = true;
  c.FieldValue1 = "v1";
  c.FieldValue2 = "v2";
  c.FieldValue3 = "v3";
  c.FieldValue4 = "v4";
  c.FieldValue5 = "v5";
  ASSERT_TRUE(InsertCustomer(db_, c));
  // The insert does not read ID, so it is taken from the new row for the comparison.
  c.ID = static_cast<int>(db_.LastInsertRowId());
  TCustInfo back;
  ASSERT_TRUE(LoadCustInfo(db_, c.ID, back));
  auto fields = [](const TCustInfo& x) {
    return std::vector<std::string>{std::to_string(x.ID), std::to_string(x.GroupID), x.CustName, x.PhoneNum,
                                    x.CustGender, x.CustTel, x.CustAddr, x.CustHomeAdd, x.CustBirth, x.CustRemark,
                                    x.CustEMail, x.CustComp, x.CustCertiID, x.SendBirth ? "1" : "0",
                                    x.FieldValue1, x.FieldValue2, x.FieldValue3, x.FieldValue4, x.FieldValue5};
  };
  EXPECT_EQ(fields(back), fields(c));

  // A missing customer clears whatever the record held.
  EXPECT_FALSE(LoadCustInfo(db_, c.ID + 1, back));
  EXPECT_EQ(fields(back), fields(TCustInfo()));
}

// The card and the batch copy store "True"/"False", this store "-1"/"0";
// all of them read back.
TEST_F(CustomerStoreTest, SendBirthReadsEveryWriterSpelling) {
  const struct {
    db::Value stored;
    bool on;
  } cases[] = {{"-1", true},   {-1, true},      {"0", false},  {0, false},  {"True", true}, {"true", true},
               {"TRUE", true}, {"False", false}, {"", false}, {nullptr, false}, {"1", false}, {"yes", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.text());
    db_.Execute("insert into t_PhoneList (GroupID, Cust_name, Send_Birth) values (1, 'x', ?)", {c.stored});
    TCustInfo info;
    ASSERT_TRUE(LoadCustInfo(db_, static_cast<int>(db_.LastInsertRowId()), info));
    EXPECT_EQ(info.SendBirth, c.on);
  }

  for (bool on : {true, false}) {
    TCustInfo c;
    c.GroupID = 2;
    c.SendBirth = on;
    ASSERT_TRUE(InsertCustomer(db_, c));
    // The store itself writes "-1" for on and "0" for off.
    EXPECT_EQ(Scalar(db_, "select Send_Birth from t_PhoneList where id = ?", {db_.LastInsertRowId()}),
              on ? "-1" : "0");
  }
}

TEST_F(CustomerStoreTest, CopyTmpCardLabelsRestoresTheThirtyThreeDefaults) {
  TFieldLabels defaults;
  ASSERT_TRUE(LoadCardLabels(db_, defaults));
  // The template ships 33 labels, starting with group_id and ending with field_name5.
  ASSERT_EQ(defaults.size(), 33u);
  EXPECT_EQ(defaults.front().FieldName, "group_id");
  EXPECT_EQ(defaults.front().Description, "组标号");
  EXPECT_EQ(defaults.back().FieldName, "field_name5");

  ASSERT_TRUE(SaveCardLabel(db_, "cust_name", "姓名"));
  ASSERT_TRUE(SaveCardLabel(db_, "field_value3", "会员等级"));
  TFieldLabels labels;
  ASSERT_TRUE(LoadCardLabels(db_, labels));
  // The fourth template row is cust_name.
  EXPECT_EQ(labels[3].Description, "姓名");
  ASSERT_EQ(labels.size(), 33u);

  labels.clear();
  // The labels are restored from t_card_lable_tmp, which holds the template's defaults.
  ASSERT_TRUE(CopyTmpCardLabels(db_, labels));
  ASSERT_EQ(labels.size(), defaults.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(labels[i].FieldName, defaults[i].FieldName);
    EXPECT_EQ(labels[i].Description, defaults[i].Description);
  }
  EXPECT_EQ(Count("t_card_lable"), 33);

  // Either every label is restored or none.
  ASSERT_TRUE(SaveCardLabel(db_, "cust_name", "姓名"));
  // Refuses the update of the last label, so the restore fails after the others were already
  // written in the same transaction.
  Refuse("update on t_card_lable", "new.Field_name = 'field_name5'");
  EXPECT_FALSE(CopyTmpCardLabels(db_, labels));
  // cust_name keeps the changed description, which shows the labels restored before the failure
  // were undone.
  EXPECT_EQ(Scalar(db_, "select field_Desc from t_card_lable where Field_name = 'cust_name'"), "姓名");
}

TEST_F(CustomerStoreTest, ImportGroupWritesTheGroupAndItsCustomersTogether) {
  ASSERT_EQ(Count("t_PhoneListGroup"), 0);
  const ArraySMSInfo numbers = {{"13800000001", "13800000001", "", ""},
                                {" 13800000002 ", "O'Neil \"Jr\"", "", ""},
                                {"13800000003", "100%", "", ""}};
  std::string message;
  // An empty list fails with the retry message and creates no group.
  EXPECT_FALSE(ImportGroup(db_, {}, "empty", message));
  EXPECT_EQ(message, "保存失败,请重试!");
  EXPECT_EQ(Count("t_PhoneListGroup"), 0);

  ASSERT_TRUE(ImportGroup(db_, numbers, "O\"Brien's 5%", message)) << message;
  // The first group gets id 1 and parent 0, and its name is stored as typed.
  EXPECT_EQ(Scalar(db_, "select ID || '/' || Parent_id || '/' || group_Name from t_PhoneListGroup"),
            "1/0/O\"Brien's 5%");
  // Every imported customer has the birthday greeting on, stored as -1.
  EXPECT_EQ(Count("t_PhoneList where GroupID = 1 and Send_Birth = -1"), 3);
  EXPECT_EQ(Scalar(db_, "select Cust_name from t_PhoneList where PhoneNum = '13800000002'"), "O'Neil \"Jr\"");

  // The same name a second time fails with the name filled into the exists message.
  EXPECT_FALSE(ImportGroup(db_, numbers, "O\"Brien's 5%", message));
  EXPECT_EQ(message, "分组【O\"Brien's 5%】已经存在!");

  // A customer the database refuses takes the group and the others with it.
  Refuse("insert on t_PhoneList", "new.PhoneNum = '13800000003'");
  EXPECT_FALSE(ImportGroup(db_, numbers, "second", message));
  EXPECT_EQ(message, "保存失败,请重试!");
  EXPECT_EQ(Count("t_PhoneListGroup"), 1);
  EXPECT_EQ(Count("t_PhoneList"), 3);

  // A refused group insert reports the add-group message, and no customers are written.
  Refuse("insert on t_PhoneListGroup", "new.group_Name = 'third'");
  EXPECT_FALSE(ImportGroup(db_, {numbers[0]}, "third", message));
  EXPECT_EQ(message, "添加分组信息失败,请重试!");
  EXPECT_EQ(Count("t_PhoneListGroup"), 1);
  EXPECT_EQ(Count("t_PhoneList"), 3);

  ASSERT_TRUE(ImportGroup(db_, {numbers[0]}, "fourth", message));
  // The failed imports were rolled back, so their ids were never used and this group gets id 2.
  EXPECT_EQ(Scalar(db_, "select ID from t_PhoneListGroup where group_Name = 'fourth'"), "2");

  // A long list reports every thousand customers written, and the last.
  ArraySMSInfo many(2500, {"13900000000", "13900000000", "", ""});
  std::vector<std::size_t> reported;
  ASSERT_TRUE(ImportGroup(db_, many, "fifth", message, [&](std::size_t done) { reported.push_back(done); }));
  // 2500 customers give reports at 1000 and 2000 and a final one at 2500.
  EXPECT_EQ(reported, (std::vector<std::size_t>{1000, 2000, 2500}));
  EXPECT_EQ(Count("t_PhoneList where GroupID = 3"), 2500);
}

// Groups 1 > 2 > 3 and 4 at the top, each with two customers.
class GroupTreeStoreTest : public CustomerStoreTest {
 protected:
  void SetUp() override {
    CustomerStoreTest::SetUp();
    for (auto [id, parent] : {std::pair{1, 0}, {2, 1}, {3, 2}, {4, 0}}) {
      ASSERT_TRUE(InsertGroup(db_, id, parent, "g" + std::to_string(id)));
      AddCustomer(id, "a", "1390000000" + std::to_string(id));
      AddCustomer(id, "b", "1380000000" + std::to_string(id));
    }
  }
  std::string Groups() {
    // Lists "id:parent" pairs in id order, separated by blanks.
    return Scalar(db_, "select group_concat(ID || ':' || Parent_id, ' ') from (select * from t_PhoneListGroup order by ID)");
  }
  std::string CustomerGroups() {
    return Scalar(db_, "select group_concat(GroupID, ' ') from (select GroupID from t_PhoneList order by id)");
  }
};

TEST_F(GroupTreeStoreTest, DeletingAGroupTakesItsWholeSubtree) {
  ASSERT_TRUE(DeleteGroup(db_, 2));
  // Deleting group 2 also removes group 3 below it, together with the customers of both.
  EXPECT_EQ(Groups(), "1:0 4:0");
  EXPECT_EQ(CustomerGroups(), "1 1 4 4");

  // The root is no group; nothing is deleted for it.
  EXPECT_FALSE(DeleteGroup(db_, 0));
  EXPECT_EQ(Groups(), "1:0 4:0");

  // A failing statement keeps every group and customer.
  Refuse("delete on t_PhoneList", "old.GroupID = 1");
  EXPECT_FALSE(DeleteGroup(db_, 1));
  EXPECT_EQ(Groups(), "1:0 4:0");
  EXPECT_EQ(CustomerGroups(), "1 1 4 4");
}

// The cases run in order on the same database. The four failing cases delete "3" first, and the
// rollback restores it.
TEST_F(GroupTreeStoreTest, DeleteGroupsRemovesAllOrNone) {
  const struct {
    std::vector<std::string> ids;
    bool ok;
    const char* groups;
  } cases[] = {
      {{"3", "x"}, false, "1:0 2:1 3:2 4:0"},   // not an id
      {{"3", ""}, false, "1:0 2:1 3:2 4:0"},
      {{"3", "4 "}, false, "1:0 2:1 3:2 4:0"},
      {{"3", "-4"}, false, "1:0 2:1 3:2 4:0"},
      {{"3", "4"}, true, "1:0 2:1"},
      {{"1", "2"}, true, ""},                   // 2 is already gone with 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.groups);
    EXPECT_EQ(DeleteGroups(db_, c.ids), c.ok);
    EXPECT_EQ(Groups(), c.groups);
  }
  EXPECT_EQ(Count("t_PhoneList"), 0);
}

TEST_F(GroupTreeStoreTest, DeleteGroupsRollsBackEveryIdOnAnError) {
  // Refusing group 4 also undoes the subtree of group 1 that was deleted earlier in the same call.
  Refuse("delete on t_PhoneListGroup", "old.ID = 4");
  EXPECT_FALSE(DeleteGroups(db_, {"1", "4"}));
  EXPECT_EQ(Groups(), "1:0 2:1 3:2 4:0");
  EXPECT_EQ(Count("t_PhoneList"), 8);
}

// Each case starts from the tree the previous case left. Once 1 lies under 4, group 3 lies below
// 4, so 4 cannot move under 3 until 3 is moved to the top.
TEST_F(GroupTreeStoreTest, MoveGroupRefusesACycle) {
  const struct {
    int id, parent;
    bool ok;
    const char* groups;
  } cases[] = {
      {1, 1, false, "1:0 2:1 3:2 4:0"},  // under itself
      {1, 2, false, "1:0 2:1 3:2 4:0"},  // under its child
      {1, 3, false, "1:0 2:1 3:2 4:0"},  // under its grandchild
      {2, 3, false, "1:0 2:1 3:2 4:0"},
      {1, 4, true, "1:4 2:1 3:2 4:0"},
      {4, 3, false, "1:4 2:1 3:2 4:0"},  // 3 now lies below 4
      {3, 0, true, "1:4 2:1 3:0 4:0"},
      {4, 3, true, "1:4 2:1 3:0 4:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " under " + std::to_string(c.parent));
    EXPECT_EQ(MoveGroup(db_, c.id, c.parent), c.ok);
    EXPECT_EQ(Groups(), c.groups);
  }
}

TEST_F(GroupTreeStoreTest, CustomerInGroupComparesTrimmedNameAndNumber) {
  // Group 1 already holds "a" with 13900000001, which this padded customer matches once trimmed.
  const int spaced = AddCustomer(3, " a ", " 13900000001 ");
  const int other = AddCustomer(3, "c", "13900000001");
  const struct {
    int id, group, target;
    bool in;
  } cases[] = {
      {spaced, 3, 1, true},   // "a"/"13900000001" is in group 1
      {spaced, 3, 2, false},
      {other, 3, 1, false},   // same number, other name
      {spaced, 1, 1, false},  // not a customer of group 1
      {999, 3, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CustomerInGroup(db_, c.id, c.group, c.target), c.in) << c.id << " " << c.target;
  }
  // A failing database fails the caller's batch instead of skipping the
  // customer.
  db_.ExecScript("alter table t_PhoneList rename to t_PhoneList_gone");
  EXPECT_THROW(CustomerInGroup(db_, spaced, 3, 1), db::Error);
}

// A valid 18-character number: region, birth date, sequence and the check
// character computed from them.
std::string IdNumber(const std::string& region, const std::string& birth, const std::string& sequence) {
  const std::string first17 = region + birth + sequence;
  // The check character depends only on the first 17 characters.
  return first17 + kz::IDCheckChar(first17);
}

TEST_F(CustomerStoreTest, FillCustomerFromCertIdUpdatesOnlyCheckedNumbers) {
  const std::string beijing = IdNumber("110101", "19850723", "003");  // 3: odd, male
  const std::string shenzhen = IdNumber("440305", "20000229", "128");
  std::string wrong = beijing;
  // Flipping the last character makes the check fail.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  // A number whose check character is X, typed in lower case.
  std::string lower_x;
  // Tries the sequences 000 to 999; for example, seq 7 gives "1007", and substr(1) turns that into
  // "007". The loop stops at the first number whose check character is X.
  for (int seq = 0; lower_x.empty() && seq < 1000; ++seq) {
    std::string n = IdNumber("440305", "19991231", std::to_string(1000 + seq).substr(1));
    // The X is written in lower case, which the check still accepts.
    if (n.back() == 'X') lower_x = n.substr(0, 17) + "x";
  }
  ASSERT_FALSE(lower_x.empty());

  const struct {
    std::string stored;
    bool birth, gender, region;
    bool updated;
    std::string after;  // certi id | birth | gender | home
  } cases[] = {
      {" " + beijing + " ", true, true, true, true, beijing + "|1985-07-23|男|北京市东城区"},
      {shenzhen, true, false, false, true, shenzhen + "|2000-02-29|old|old"},
      {shenzhen, false, true, false, true, shenzhen + "|old|女|old"},
      {shenzhen, false, false, true, true, shenzhen + "|old|old|广东省深圳市南山区"},
      {lower_x, true, true, true, true, lower_x + "|1999-12-31|" + (lower_x[16] % 2 ? "男" : "女") +
                                            "|广东省深圳市南山区"},
      {wrong, true, true, true, false, wrong + "|old|old|old"},
      {beijing.substr(0, 15), true, true, true, false, beijing.substr(0, 15) + "|old|old|old"},  // no check
      {"", true, true, true, false, "|old|old|old"},
      {"not a number", true, true, true, false, "not a number|old|old|old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    db_.Execute(
        "insert into t_PhoneList (GroupID, cust_Certi_Id, Cust_birth, Cust_gender, Cust_homeAdd)"
        " values (1, ?, 'old', 'old', 'old')",
        {c.stored});
    const int id = static_cast<int>(db_.LastInsertRowId());
    // When the check fails, the row stays exactly as inserted; when it passes, the number is
    // stored trimmed.
    EXPECT_EQ(FillCustomerFromCertId(db_, id, c.birth, c.gender, c.region), c.updated);
    EXPECT_EQ(Scalar(db_,
                     "select cust_Certi_Id || '|' || Cust_birth || '|' || Cust_gender || '|' || Cust_homeAdd"
                     " from t_PhoneList where id = ?",
                     {id}),
              c.after);
  }
  // An id with no customer gives false.
  EXPECT_FALSE(FillCustomerFromCertId(db_, 999, true, true, true));
}

// The ID-card analysis runs in one transaction: an update the database
// refuses reaches it, and it undoes the customers already filled.
TEST_F(CustomerStoreTest, FillCustomerFromCertIdLetsADatabaseErrorReachTheTransaction) {
  const int first = AddCustomer(1, "a", "13800000001");
  const int second = AddCustomer(1, "b", "13800000002");
  for (int id : {first, second}) {
    db_.Execute("update t_PhoneList set cust_Certi_Id = ? where id = ?", {IdNumber("110101", "19850723", "004"), id});
  }
  // Only the update of the second customer is refused.
  Refuse("update on t_PhoneList", "old.id = " + std::to_string(second));
  {
    // The transaction goes out of scope without a commit, after the first fill succeeded and the
    // second threw.
    db::Transaction t(db_);
    EXPECT_TRUE(FillCustomerFromCertId(db_, first, true, true, true));
    EXPECT_THROW(FillCustomerFromCertId(db_, second, true, true, true), db::Error);
  }
  // No gender was written, so the first customer's update was undone along with the failed second.
  EXPECT_EQ(Count("t_PhoneList where Cust_gender is not null"), 0);
}

}  // namespace
}  // namespace quillon
