/*
 * Tests the import of an Access database into the SQLite user database, feeding in-memory Access
 * tables (or one real .mdb file) through RunAccessImport and CreateMissingTables. Each fixture
 * builds a fresh user database in a temporary home directory, optionally seeds it with SQL, runs
 * the import and compares query results, flattened to strings by Rows, with the expected rows. The
 * tests cover id shifting for merged tables, matching on text keys, replaced tables, creation of
 * tables that exist only in Access, rollback on any failure, the follow-up fixes after a
 * successful import, and progress and stop handling.
 */
#include "core/access/access_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/access/mdb_source.h"
#include "core/db/customer_table.h"
#include "core/db/data_module.h"
#include "core/db/user_files.h"
#include "db_test_util.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using quillon::testing::Dump;
using quillon::testing::Scalar;
using quillon::testing::TempDir;
using K = TAccessKind;

// Stands for a NULL cell in a TAccessRow, so test rows can mix texts and NULLs in one brace list.
constexpr std::nullopt_t NUL = std::nullopt;

// A table of the Access file: columns "name:kind" (t text, l long, b
// boolean, d double, m memo, ...), rows of nullable texts.
TMemoryTable Table(std::string name, std::vector<std::string> columns, std::vector<TAccessRow> rows) {
  TMemoryTable t;
  t.Name = std::move(name);
  for (const auto& c : columns) {
    // The last colon splits the spec, so a column name may itself hold colons. Without a colon,
    // npos + 1 wraps to 0: the whole spec becomes both name and kind, and the column ends up as
    // text.
    const size_t colon = c.rfind(':');
    const std::string kind = c.substr(colon + 1);
    // Any kind code not listed below falls back to text.
    K k = K::kText;
    if (kind == "l") k = K::kLongInteger;
    if (kind == "i") k = K::kInteger;
    if (kind == "y") k = K::kByte;
    if (kind == "b") k = K::kBoolean;
    if (kind == "f") k = K::kFloat;
    if (kind == "d") k = K::kDouble;
    if (kind == "c") k = K::kCurrency;
    if (kind == "n") k = K::kNumeric;
    if (kind == "dt") k = K::kDateTime;
    if (kind == "m") k = K::kMemo;
    if (kind == "o") k = K::kOle;
    if (kind == "bin") k = K::kBinary;
    if (kind == "r") k = K::kReplicationId;
    if (kind == "x") k = K::kComplex;
    t.Columns.push_back({c.substr(0, colon), k});
  }
  t.Rows = std::move(rows);
  return t;
}

// Every row of a query, each as its values joined with "|" (NULL as "~").
std::vector<std::string> Rows(db::Connection& db, const std::string& sql) {
  std::vector<std::string> out;
  auto st = db.Prepare(sql);
  while (st.Step()) {
    std::string row;
    for (int i = 0; i < st.ColumnCount(); ++i) {
      if (i) row += "|";
      // A NULL shows as "~", so an empty text ("") and a NULL stay distinct in the expectations.
      row += st.IsNull(i) ? "~" : st.Text(i);
    }
    out.push_back(row);
  }
  return out;
}

// A user database made as the program makes one: the built-in template,
// then the start-up's table check.
class AccessImportTest : public ::testing::Test {
 protected:
  // The order matters: the template must be extracted before it can be opened, and the table check
  // runs on the opened database. A failed ASSERT here skips the test body.
  void SetUp() override {
    ASSERT_TRUE(dm_.ExtractDbTemplate());
    ASSERT_TRUE(dm_.OpenDatabase(dm_.ASQLite3DB(), TDataM::kUserDbName, false));
    ASSERT_TRUE(dm_.CheckCreateTables());
  }

  db::Connection& db() { return dm_.ASQLite3DB(); }
  void Sql(const std::string& sql) { db().ExecScript(sql); }
  // Imports into the fixture's database, using the temporary home directory for the user's files.
  TAccessImportResult Import(TMemoryTableSource& source) { return RunAccessImport(db(), source, home_.dir()); }

  TempDir home_;
  // Declared after home_, so the temporary directory already exists when dm_ is constructed from
  // it; reordering these fields would pass an unconstructed directory.
  TDataM dm_{home_.dir(), home_.dir()};
};

TEST_F(AccessImportTest, GroupsAndCustomersMovePastTheIdsInUse) {
  // The user's groups take ids 1 to 12, so the imported ids must move past 12.
  Sql("delete from t_PhoneListGroup;");
  for (int id = 1; id <= 12; ++id) {
    db().Execute("insert into t_PhoneListGroup(ID, Parent_id, group_Name, Oper) values(?, 0, ?, '0')",
                 {id, "g" + std::to_string(id)});
  }
  Sql("insert into t_PhoneList(GroupID, PhoneNum, Cust_name) values(1, '13900000000', 'mine');");
  TMemoryTableSource source({
      Table("t_PhoneListGroup", {"ID:l", "Parent_ID:l", "Group_Name:t"}, {{"1", "0", "客户"}, {"3", "1", "VIP"}}),
      Table("t_PhoneList", {"id:l", "group_id:l", "PhoneNum:t", "Cust_Name:t"},
            {{"7", "3", "13800000000", "张三"}, {"8", "0", "13700000000", "root"}}),
  });

  TAccessImportResult r = Import(source);
  ASSERT_EQ(r.Outcome, TAccessImportOutcome::kDone) << r.Error;

  // Every Access group id here moves by 13: group 1 becomes 14, group 3 becomes 16, and parent 1
  // becomes 14 while parent 0 is left as is.
  EXPECT_THAT(Rows(db(), "select ID, Parent_id, group_Name from t_PhoneListGroup where ID > 12 order by ID"),
              ElementsAre("14|0|客户", "16|14|VIP"));
  // Customers get new ids; group 0 stays the root.
  EXPECT_THAT(Rows(db(), "select GroupID, PhoneNum, Cust_name from t_PhoneList order by PhoneNum"),
              ElementsAre("0|13700000000|root", "16|13800000000|张三", "1|13900000000|mine"));
  // Access customer ids 7 and 8 are not kept; the rows take ids of the user table's own.
  EXPECT_EQ(Scalar(db(), "select count(*) from t_PhoneList where id in (7, 8)"), "0");
}

// One step's before-and-after rows, for each kind of step.
struct StepCase {
  const char* name;
  // Run as a script, so it may hold several statements, or none when empty.
  const char* before;  // SQL run on the user database first
  // The tables the import reads, made with Table.
  std::vector<TMemoryTable> access;
  // Its rows, flattened by Rows, must equal after in order.
  const char* query;
  std::vector<std::string> after;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StepCases : public AccessImportTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepCases, RowsAfterTheImport) {
  const StepCase& c = GetParam();
  // Seeds the user database before the import so each case sets up its own ids and key collisions.
  Sql(c.before);
  TMemoryTableSource source(c.access);
  TAccessImportResult r = Import(source);
  ASSERT_EQ(r.Outcome, TAccessImportOutcome::kDone) << r.Error;
  EXPECT_THAT(Rows(db(), c.query), ElementsAreArray(c.after));
}

// The lambda turns each case's name into the test name, so names must be unique and made of
// letters, digits and underscores. In the cases, a shifted id is the Access id plus one more than
// the largest id in use: user boxes 1 and 4 give 5, so Access box 1 becomes 6 and parent 1 becomes
// 6. Parent 0 stays 0, yet rule id 0 moves to 6 past rule 5. A received message's box 2 becomes 12
// past box 9, while message ids 3 and 4 become 4 and 5. In SecondKeyIsAValueNotAColumn, (A, b)
// matches id 2 and only field_long changes, while (A, doc_name) matches nothing and is added as id
// 3.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepCases,
    ::testing::Values(
        // Merges by numbers: key ids shifted when at least 1.
        StepCase{"BoxesShiftIdAndParent",
                 "delete from sms_box; insert into sms_box(ID, parent_id, box_name) values(1, 0, 'in'), (4, 1, 'mine');",
                 {Table("sms_box", {"id:l", "parent_id:l", "box_name:t", "readonly:b"},
                        {{"1", "0", "收件箱", "True"}, {"2", "1", "子箱", "False"}})},
                 "select ID, parent_id, box_name, readonly from sms_box order by ID",
                 {"1|0|in|~", "4|1|mine|~", "6|0|收件箱|True", "7|6|子箱|False"}},
        StepCase{"ReceivedMessagesGetNewIdsInShiftedBoxes",
                 "delete from sms_box; insert into sms_box(ID, box_name) values(9, 'b');"
                 "insert into sms_receive(ID, box_id, sender, content) values(3, 9, '139', 'x');",
                 {Table("sms_receive", {"ID:l", "box_id:l", "sender:t", "content:m", "readed:b"},
                        {{"3", "2", "138", "it's 好", "True"}, {"4", "0", "137", NUL, "False"}})},
                 "select ID, box_id, sender, content, readed from sms_receive order by ID",
                 {"3|9|139|x|~", "4|12|138|it's 好|True", "5|0|137|~|False"}},
        StepCase{"RulesKeepTheirOffsetIdsEvenFromZero",
                 "insert into t_filter(ID, filter_name) values(5, 'mine');",
                 {Table("t_filter", {"id:l", "filter_name:t", "enabled:b"}, {{"0", "零", "True"}, {"2", "二", "False"}})},
                 "select ID, filter_name, enabled from t_filter order by ID",
                 {"5|mine|~", "6|零|True", "8|二|False"}},
        // A merge into an empty table is a copy: the copy's own rules apply.
        StepCase{"MergeIntoAnEmptyTableCopies",
                 "delete from sms_box; insert into sms_box(ID, box_name) values(4, 'b');",
                 {Table("sms_send", {"id:l", "box_id:l", "content:t", "cnt_success:l"}, {{"10", "1", "hi", "3"}})},
                 "select ID, box_id, content, cnt_success from sms_send",
                 {"1|6|hi|3"}},
        StepCase{"RuleStepsCopiedWithTheirRuleIds",
                 "delete from t_PhoneListGroup; delete from sms_box;"
                 "insert into t_filter(ID) values(2); insert into t_filter_proc(ID) values(4);",
                 {Table("F0", {"id:l", "filter_id:l", "group_name:t", "group_id:l", "groupparent_id:l"},
                        {{"1", "1", "客户", "0", "2"}}),
                  Table("P0", {"id:l", "proc_id:l", "box_id:l", "parent_id:l"}, {{"1", "2", "1", "0"}})},
                 "select 'F0', filter_id, group_id, groupparent_id from F0 union all "
                 "select 'P0', proc_id, box_id, parent_id from P0",
                 {"F0|4|0|3", "P0|7|2|0"}},
        // Merges by texts: a match is updated on the step's own keys only.
        StepCase{"DocLoginUpdatedOnItsOneKey",
                 "insert into t_doc_login values('O''Brien', 'old'), ('李', 'keep');",
                 {Table("t_doc_login", {"Doc_Name:t", "password:t"},
                        {{"O'Brien", "new"}, {"王五", NUL}, {NUL, "none"}})},
                 "select doc_name, password from t_doc_login order by rowid",
                 {"O'Brien|new", "李|keep", "王五|~", "~|none"}},
        // The second key is compared as a value: a field called "doc_name"
        // is not the doc_name column.
        StepCase{"SecondKeyIsAValueNotAColumn",
                 "insert into sms_table(ID, doc_name, field_name, field_long) values(1, 'A', 'A', 1), (2, 'A', 'b', 2);",
                 {Table("sms_table", {"id:l", "doc_name:t", "field_name:t", "field_long:l"},
                        {{"1", "A", "doc_name", "10"}, {"5", "A", "b", "20"}})},
                 "select ID, doc_name, field_name, field_long from sms_table order by ID",
                 {"1|A|A|1", "2|A|b|20", "3|A|doc_name|10"}},
        // Keyed by id: the Access row is added; the user's row of the same
        // id is someone else.
        StepCase{"RowsKeyedByIdAreAddedBesideTheUsers",
                 "insert into t_doc_name(ID, doc_name) values(1, 'mine');",
                 {Table("t_doc_name", {"id:l", "doc_name:t"}, {{"1", "theirs"}})},
                 "select ID, doc_name from t_doc_name order by ID",
                 {"1|mine", "2|theirs"}},
        StepCase{"TasksKeyedByIdTakeTheNextFreeId",
                 "insert into t_tasklist(ID, taskName) values(5, 'mine');",
                 {Table("t_tasklist", {"id:l", "taskName:t"}, {{"5", "theirs"}, {"6", "more"}})},
                 "select ID, taskName from t_tasklist order by ID",
                 {"5|mine", "6|theirs", "7|more"}},
        StepCase{"CardLabelsUpdateKnownDescriptionsAndAddTheOthers",
                 "delete from t_card_lable; insert into t_card_lable values('Cust_Name', '姓名', '0'), ('Cust_Tel', '电话', '0');",
                 {Table("t_card_lable", {"field_name:t", "field_desc:t"}, {{"Cust_Name", "客户名"}, {"Cust_QQ", "QQ"}})},
                 "select field_name, field_desc, ifnull(Oper, '~') from t_card_lable order by rowid",
                 {"Cust_Name|客户名|~", "Cust_Tel|电话|0", "Cust_QQ|QQ|~"}},
        // Replace steps drop the user's rows first.
        StepCase{"ContentAndVersionsReplaced",
                 "insert into t_verion values('mine');",
                 {Table("t_content", {"id:l", "category:t", "content:m"}, {{"1", "节日", "新年'快乐"}}),
                  Table("t_verion", {"verion_id:t"}, {{"2.0"}})},
                 "select 'c', category, content from t_content union all select 'v', verion_id, '' from t_verion",
                 {"c|节日|新年'快乐", "v|2.0|", "v|smsupdate|"}}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST_F(AccessImportTest, AccessOnlyTablesAreCreatedWithQuotedNamesAndMappedKinds) {
  // Holds a space and a double quote, so the created table's name must be quoted, with its quotes
  // doubled.
  const std::string odd = "客户 \"备份\"";
  TMemoryTableSource source({
      Table(odd,
            {"Id:l", "名称:t", "a b:y", "q\"c:i", "flag:b", "f:f", "d:d", "money:c", "num:n", "when:dt", "note:m",
             "pic:o", "raw:bin", "guid:r", "att:x"},
            {{"1", "x"}}),
      Table("T_VERION", {"other:t"}, {}),  // exists, letter case aside
      Table("only_memo", {"note:m"}, {}),
  });
  std::string error;
  // Only the first ten columns are expected to be created: memo, OLE, binary, replication id and
  // complex columns get no column, and "Id" is made the integer primary key "ID".
  ASSERT_TRUE(CreateMissingTables(db(), source, &error)) << error;

  // Byte, integer and long all map to integer; float, double, currency and numeric all map to
  // double.
  EXPECT_THAT(Rows(db(), "select name, lower(type), pk from pragma_table_info('" + std::string("客户 \"备份\"") + "')"),
              ElementsAre("ID|integer|1", "名称|varchar|0", "a b|integer|0", "q\"c|integer|0", "flag|boolean|0",
                          "f|double|0", "d|double|0", "money|double|0", "num|double|0", "when|datetime|0"));
  // T_VERION matches the existing t_verion whatever the letter case, so that table is left alone
  // and gains no "other" column.
  EXPECT_THAT(Rows(db(), "select name from pragma_table_info('t_verion')"), ElementsAre("verion_id"));
  // A table whose only columns are unmapped kinds is not created.
  EXPECT_FALSE(db().TableExists("only_memo"));

  // No step copies such a table.
  ASSERT_EQ(Import(source).Outcome, TAccessImportOutcome::kDone);
  // The new table stays empty even though the Access table has a row.
  EXPECT_EQ(Scalar(db(), "select count(*) from \"客户 \"\"备份\"\"\""), "0");
}

TEST_F(AccessImportTest, ATableThatCannotBeCreatedCreatesNone) {
  TMemoryTableSource source({
      Table("fine", {"a:t"}, {}),
      Table("sqlite_reserved", {"a:t"}, {}),
  });
  // SQLite refuses user tables named with the sqlite_ prefix. Creation is all or none, so "fine"
  // is not left behind either.
  EXPECT_FALSE(CreateMissingTables(db(), source));
  EXPECT_FALSE(db().TableExists("fine"));
  // The import stops at table creation and reports that outcome.
  EXPECT_EQ(Import(source).Outcome, TAccessImportOutcome::kCreateFailed);
}

TEST_F(AccessImportTest, AFailingStatementRollsTheWholeImportBack) {
  // The trigger makes the third table's step fail after the sms_box and t_doc_login steps have
  // already written rows.
  Sql("create trigger refuse before insert on t_filter begin select raise(abort, 'refused'); end;");
  // The full dump before and after shows that those earlier writes are rolled back too.
  const std::string before = Dump(db());
  TMemoryTableSource source({
      Table("sms_box", {"id:l", "box_name:t"}, {{"1", "in"}}),
      Table("t_doc_login", {"doc_name:t"}, {{"x"}}),
      Table("t_filter", {"id:l", "filter_name:t"}, {{"1", "f"}}),
  });
  TAccessImportResult r = Import(source);
  EXPECT_EQ(r.Outcome, TAccessImportOutcome::kFailed);
  // The SQLite error message is carried into the result.
  EXPECT_THAT(r.Error, ::testing::HasSubstr("refused"));
  EXPECT_EQ(Dump(db()), before);
}

TEST_F(AccessImportTest, ANumberColumnHoldingTextFailsTheImport) {
  const std::string before = Dump(db());
  // "x" in a long column cannot be stored as a number, and this fails the import with nothing
  // written.
  TMemoryTableSource source({Table("sms_box", {"id:l", "parent_id:l"}, {{"1", "x"}})});
  EXPECT_EQ(Import(source).Outcome, TAccessImportOutcome::kFailed);
  EXPECT_EQ(Dump(db()), before);
}

TEST_F(AccessImportTest, AfterTheImportNamesAreFixedTheUploadFlaggedAndTheImportMarked) {
  Sql("delete from t_PhoneListGroup;");
  std::vector<TAccessRow> groups;
  // Twelve groups that share the name "N" after the table is emptied.
  for (int i = 1; i <= 12; ++i) groups.push_back({std::to_string(i), "0", "N"});
  TMemoryTableSource source({
      Table("t_PhoneListGroup", {"id:l", "parent_id:l", "group_name:t"}, groups),
      Table("t_PhoneList", {"group_id:l", "PhoneNum:t", "Cust_Name:t"}, {{"1", "13800000000", NUL}, {"2", "137", ""}}),
  });
  TUserFiles files(home_.dir());
  // Starts the upload flag at 0 so the test can see the import set it.
  ASSERT_TRUE(files.WriteUserConfig("CheckSMS", "UploadSms", "0"));

  ASSERT_EQ(Import(source).Outcome, TAccessImportOutcome::kDone);

  std::vector<std::string> names = {"N"};
  // Duplicate group names are made unique in id order: the first keeps "N", the next ones get
  // "N(1)" to "N(11)".
  for (int i = 1; i <= 11; ++i) names.push_back("N(" + std::to_string(i) + ")");
  EXPECT_THAT(Rows(db(), "select group_Name from t_PhoneListGroup order by ID"), ElementsAreArray(names));
  // A customer without a name takes its phone number as the name.
  EXPECT_THAT(Rows(db(), "select Cust_name from t_PhoneList order by PhoneNum"), ElementsAre("137", "13800000000"));
  // A successful import leaves a 'smsupdate' row in t_verion as its mark.
  EXPECT_EQ(Scalar(db(), "select count(*) from t_verion where verion_id = 'smsupdate'"), "1");
  EXPECT_EQ(files.ReadUserConfig("CheckSMS", "UploadSms"), "1");
}

// A real Access database whose tables are none of the older product's
// (Access's own test file, read through the reader program): its tables
// are created in the user database with the mapped column types, no step
// finds a table of its own to copy, and the import ends as done with the
// user's data as it was.
TEST_F(AccessImportTest, AFileWithoutTheProductsTablesAddsOnlyItsOwnEmptyTables) {
  // The test data is found under QUILLON_SOURCE_DIR, or under the working directory when that is
  // unset.
  const char* source_dir = std::getenv("QUILLON_SOURCE_DIR");
  std::unique_ptr<TAccessTableSource> source =
      OpenMdbTableSource(std::string(source_dir ? source_dir : ".") + "/core/access/testdata/V2000_test.mdb");
  const std::string before = Dump(db());
  std::vector<std::string> statuses;
  TAccessImportProgress progress;
  // TableStarted fires only when a step copies a table, so an empty list means no step copied
  // anything.
  progress.TableStarted = [&](const std::string& s, int) { statuses.push_back(s); };

  const TAccessImportResult r = RunAccessImport(db(), *source, home_.dir(), progress);
  ASSERT_EQ(r.Outcome, TAccessImportOutcome::kDone) << r.Error;

  // The failure message reads statuses.front() only when the check fails, that is, when the list
  // is not empty.
  EXPECT_TRUE(statuses.empty()) << "no step found a table to copy: " << statuses.front();
  EXPECT_THAT(Rows(db(), "select name, lower(type) from pragma_table_info('Table1')"),
              ElementsAre("A|varchar", "B|varchar", "C|integer", "D|integer", "E|integer", "F|double",
                          "G|datetime", "H|double", "I|boolean"));
  // All of Table2's 89 text columns are created as varchar.
  EXPECT_EQ(Scalar(db(), "select count(*) from pragma_table_info('Table2') where lower(type) = 'varchar'"), "89");
  for (const char* table : {"Table1", "Table2", "Table3", "Table4"}) {
    ASSERT_TRUE(db().TableExists(table)) << table;
    EXPECT_EQ(Scalar(db(), "select count(*) from " + std::string(table)), "0") << table;
    // The created tables are dropped so that the dump can be compared with the one taken before.
    db().Execute("drop table " + std::string(table));
  }
  // Beside its mark, the import changed nothing of the user's.
  EXPECT_EQ(Scalar(db(), "select count(*) from t_verion where verion_id = 'smsupdate'"), "1");
  // With the mark removed, the dump must match the one taken before the import.
  db().Execute("delete from t_verion where verion_id = 'smsupdate'");
  EXPECT_EQ(Dump(db()), before);
}

TEST_F(AccessImportTest, ProgressNamesEachTableAndStopsOnRequest) {
  TMemoryTableSource source({Table("t_doc_login", {"doc_name:t"}, {{"a"}, {"b"}})});
  std::vector<std::string> statuses;
  std::vector<int> parts;
  TAccessImportProgress progress;
  progress.TableStarted = [&](const std::string& s, int) { statuses.push_back(s); };
  progress.PartStarted = [&](int steps) { parts.push_back(steps); };
  ASSERT_EQ(RunAccessImport(db(), source, home_.dir(), progress).Outcome, TAccessImportOutcome::kDone);
  // One status per copied table, naming it and its row count of 2.
  EXPECT_THAT(statuses, ElementsAre("当前导入表[t_doc_login]进度,记录数:[2]"));
  // PartStarted fires three times, each with its part's step count, even though only one table is
  // copied.
  EXPECT_THAT(parts, ElementsAre(7, 19, 11));

  std::stop_source stop;
  // Stop is requested before the run starts, so the import fails without writing anything.
  stop.request_stop();
  const std::string before = Dump(db());
  EXPECT_EQ(RunAccessImport(db(), source, home_.dir(), {}, stop.get_token()).Outcome, TAccessImportOutcome::kFailed);
  EXPECT_EQ(Dump(db()), before);
}

}  // namespace
}  // namespace quillon
