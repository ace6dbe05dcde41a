/*
 * Tests for TDataM. Each test gets a fresh temporary home folder, with the installed section and
 * model databases copied in from the build folder, and a user folder at Data/u1 beneath it. A test
 * builds TDataM from the user folder and the home folder, calls StartDatabases (or
 * ExtractDbTemplate and OpenDatabase by hand), and inspects the result through the ASQLite3DB
 * accessors. The tests cover a first start from the template, a repeated start, file modes, a
 * stale write-ahead log, the upgrade of an older schema and swapping the user file.
 * StatementRoutinesTest starts the databases in SetUp and exercises the query, delete and lookup
 * routines.
 */
#include "core/db/data_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "core/db/table_list.h"
#include "db_test_util.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quillon::testing::Dump;
using quillon::testing::TempDir;

class DataModuleTest : public ::testing::Test {
 protected:
  // Runs before every test body, so each test sees its own copies of the two installed files and
  // never touches the build folder's originals.
  void SetUp() override {
    for (const char* name : {TDataM::kSectDbName, TDataM::kModelDbName}) {
      fs::copy_file(quillon::testing::BinDir() + name, home_ / name);
    }
  }

  // home_.dir() ends with "/", so paths here are built by plain concatenation, and the user folder
  // string ends with "/" too.
  std::string UserDir() const { return home_.dir() + "Data/u1/"; }
  std::string UserDb() const { return UserDir() + TDataM::kUserDbName; }

  // Maps each row's first column to its second. A repeated key overwrites the earlier one, so the
  // query must group by the key column.
  std::map<std::string, int> CountBy(db::Connection& db, const std::string& sql) {
    std::map<std::string, int> out;
    auto st = db.Prepare(sql);
    while (st.Step()) out[st.Text(0)] = static_cast<int>(st.Int(1));
    return out;
  }

  // Created with the fixture, before SetUp runs, and removed with all its contents when the test
  // ends.
  TempDir home_;
};

// Pins the table names and statements exactly as spelled, including "lable", "verion", "Sned" and
// "inerval", so changing a spelling in the table list fails here.
TEST_F(DataModuleTest, TableListHasTheThirtyEightTablesWithTheirSpellings) {
  const auto& list = TableList();
  ASSERT_EQ(list.size(), 38u);
  EXPECT_EQ(list.front().Name, "F0");
  EXPECT_EQ(list[16].Name, "t_card_lable");
  EXPECT_EQ(list[36].Name, "t_verion");
  EXPECT_EQ(list.back().Create,
            "CREATE TABLE v_sms_phone( phonenum varchar, content1 varchar, state_time datetime, oper varchar, "
            "tablename varchar);");
  EXPECT_THAT(list[35].Create, ::testing::HasSubstr("SnedType int,\tinerval_type int"));
  // 13 is the length of "CREATE TABLE ", so skipping it plus the name compares only the column
  // definitions: tables 33 and 31 must be declared alike.
  EXPECT_EQ(list[33].Create.substr(list[33].Name.size() + 13), list[31].Create.substr(list[31].Name.size() + 13));
}

TEST_F(DataModuleTest, FirstStartWritesTheTemplateWithEveryTableAndItsRows) {
  TDataM dm(UserDir(), home_.dir());
  DbResult r = dm.StartDatabases();
  ASSERT_TRUE(r) << r.error;
  ASSERT_TRUE(fs::exists(UserDb()));
  db::Connection& db = dm.ASQLite3DB();

  // Every listed table exists with exactly the columns its statement makes.
  db::Connection reference = db::Connection::Open(":memory:");
  for (const auto& t : TableList()) {
    reference.ExecScript(t.Create);
    EXPECT_EQ(db.ColumnNames(t.Name), reference.ColumnNames(t.Name)) << t.Name;
  }
  // These three tables are checked directly, without relying on the table list.
  for (const char* t : {"v_SMS_Send", "v_SMS_SendNew", "v_SMS_Temp"}) EXPECT_TRUE(db.TableExists(t)) << t;
  EXPECT_EQ(db.ColumnNames("v_SMS_SendNew").back(), "AgainStatus");

  // The template's five categories hold 8+40+20+48+27 = 143 rows, the same total the stale-log
  // test expects.
  EXPECT_EQ(CountBy(db, "select category, count(*) from t_content where oper = '0' group by category"),
            (std::map<std::string, int>{{"日常用语", 8}, {"爱情类", 40}, {"祝福类", 20}, {"联系类", 48}, {"节日类", 27}}));
  // 8 labels with an empty Oper plus 25 with "1036" make 33, matching the row count of
  // t_card_lable_tmp on the next line.
  EXPECT_EQ(CountBy(db, "select Oper, count(*) from t_card_lable group by Oper"),
            (std::map<std::string, int>{{"", 8}, {"1036", 25}}));
  EXPECT_EQ(dm.GetSQLValue("select count(*) from t_card_lable_tmp"), "33");
  EXPECT_EQ(dm.GetSQLValue("select field_Desc from t_card_lable where Field_name = ?", {"send_birth"}), "自动生日祝福");
  // A join count of 33 means every tmp row has a label row with the same name and description.
  EXPECT_EQ(dm.GetSQLValue("select count(*) from t_card_lable l join t_card_lable_tmp t"
                           " on l.Field_name = t.field_name and l.field_Desc = t.field_desc"),
            "33");

  // The installed databases are open, read-only.
  EXPECT_TRUE(dm.ASQLite3DBSect().IsOpen());
  EXPECT_TRUE(dm.ASQLite3DBModel().IsOpen());
  // The model database rejects writes with db::Error, which shows it is opened read-only.
  EXPECT_THROW(dm.ASQLite3DBModel().Execute("delete from Messages"), db::Error);
}

TEST_F(DataModuleTest, SecondStartChangesNothing) {
  std::string before;
  {
    // This block closes the first TDataM before the second one opens the same files.
    TDataM dm(UserDir(), home_.dir());
    ASSERT_TRUE(dm.StartDatabases());
    before = Dump(dm.ASQLite3DB());
  }
  TDataM dm(UserDir(), home_.dir());
  // With the user database already present, nothing is extracted and the call returns false.
  EXPECT_FALSE(dm.ExtractDbTemplate());
  ASSERT_TRUE(dm.StartDatabases());
  // Zero changes proves the second start wrote nothing; the dump comparison below confirms that
  // the content is equal as well.
  EXPECT_EQ(dm.ASQLite3DB().TotalChanges(), 0);
  EXPECT_EQ(Dump(dm.ASQLite3DB()), before);
}

// The user's customers and send records are his alone, whatever the umask:
// SQLite gives the database's log files the database's own mode.
TEST_F(DataModuleTest, TheUserFolderAndDatabaseAreTheUsersAlone) {
  // Each case has a label for SCOPED_TRACE and a setup step that runs before the start.
  struct Case {
    const char* name;
    std::function<void()> before;
  } cases[] = {
      {"a first start", [] {}},
      {"folders an earlier version made after the umask",
       [this] {
         fs::create_directories(UserDir());
         fs::permissions(home_ / "Data", fs::perms(0755));
         fs::permissions(UserDir(), fs::perms(0755));
       }},
  };
  // A zero umask means any restricted mode seen below must come from TDataM, not from the process
  // mask.
  const mode_t old_mask = ::umask(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a Data folder, so the cases cannot see each other's files.
    fs::remove_all(home_ / "Data");
    c.before();
    TDataM dm(UserDir(), home_.dir());
    ASSERT_TRUE(dm.StartDatabases());
    // A write makes the -wal and -shm files exist, so their modes can be checked.
    ASSERT_TRUE(dm.ExecSQL("create table probe (v)"));
    for (const std::string& file : {UserDb(), UserDb() + "-wal", UserDb() + "-shm"}) {
      EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600)) << file;
    }
    // In the second case the folder was 0755 beforehand, so the start must tighten an existing
    // folder, not only set the mode when creating one.
    EXPECT_EQ(fs::status(UserDir()).permissions(), fs::perms(0700));
  }
  ::umask(old_mask);
  // The last case left Data at 0755; the start changes only the user's own folder, not its parent.
  EXPECT_EQ(fs::status(home_.dir() + "Data").permissions(), fs::perms(0755));  // not the user's own folder
}

// A user database deleted after a crash leaves its write-ahead log behind;
// replayed over the new template it would overwrite the template's pages.
TEST_F(DataModuleTest, ANewTemplateIgnoresTheLogOfADeletedDatabase) {
  fs::create_directories(UserDir());
  {
    db::Connection old = db::Connection::Open(UserDb());
    // Disabling autocheckpoint keeps the inserted pages in the -wal file. The copy is taken while
    // the connection is still open, because SQLite checkpoints and removes the log when the last
    // connection closes.
    old.ExecScript("PRAGMA wal_autocheckpoint=0; CREATE TABLE gone (v); INSERT INTO gone VALUES (1);");
    fs::copy_file(UserDb() + "-wal", UserDir() + "saved-wal");
  }
  fs::remove(UserDb());
  // Restores the saved log under the name SQLite pairs with the user database, so a new file at
  // that path would meet it.
  fs::rename(UserDir() + "saved-wal", UserDb() + "-wal");

  TDataM dm(UserDir(), home_.dir());
  DbResult r = dm.StartDatabases();
  ASSERT_TRUE(r) << r.error;
  // A passing integrity check, the missing "gone" table and the template's 143 rows together show
  // the old log was not replayed.
  EXPECT_EQ(dm.GetSQLValue("pragma integrity_check"), "ok");
  EXPECT_FALSE(dm.ASQLite3DB().TableExists("gone"));
  EXPECT_EQ(dm.GetSQLValue("select count(*) from t_content"), "143");
}

TEST_F(DataModuleTest, LeftoverTableListFileDoesNotSwitchTheChecksOff) {
  // WriteAll creates the user folder as well, so the database below can be opened without creating
  // directories first.
  quillon::testing::WriteAll(UserDir() + "createTable.ini", "[1]\ncheck=\ncreate=\n");
  {
    db::Connection old = db::Connection::Open(UserDb());
    old.ExecScript("CREATE TABLE t_PhoneList (id INTEGER PRIMARY KEY, PhoneNum varchar)");
  }
  TDataM dm(UserDir(), home_.dir());
  ASSERT_TRUE(dm.StartDatabases());
  // The empty entries in the leftover file do not stop StartDatabases from adding the missing
  // table to an existing database.
  EXPECT_TRUE(dm.ASQLite3DB().TableExists("t_card_lable_tmp"));
  EXPECT_TRUE(fs::exists(UserDir() + "createTable.ini"));  // not ours to remove
}

// An older user database: tables and columns missing, unread send records
// waiting to move to v_SMS_Temp, one of them already there.
TEST_F(DataModuleTest, OldDatabaseIsUpgradedAndItsUnreadRecordsMigrateOnce) {
  // Quotes and non-ASCII text check that values are copied through bindings unchanged.
  const std::string utf8 = "您好，O'Brien \"先生\"";
  // The explicit length keeps the embedded zero byte, which a plain C-string constructor would
  // stop at.
  const std::string raw_blob("\x01\xfe\x00\xc3", 4);
  fs::create_directories(UserDir());
  {
    db::Connection old = db::Connection::Open(UserDb());
    // v_SMS_Send lacks the two columns the Temp table has, and v_SMS_SendNew has only two columns;
    // the upgrade must add the rest.
    old.ExecScript(
        "CREATE TABLE t_PhoneList (GroupID int, PhoneNum varchar, id INTEGER PRIMARY KEY, Cust_name Varchar);"
        "CREATE TABLE v_SMS_Send (ID integer PRIMARY KEY, phone_file varchar, content blob, Mark varchar,"
        " cnt_success integer, cnt_Fail integer, SendTime VarChar, Readed VarChar, sms_type VarChar, url varchar,"
        " sendResult VarChar, Operator varchar, Remark varchar, ScheduleDate varchar, mmoHead blob);"
        "CREATE TABLE v_SMS_Temp (ID integer PRIMARY KEY, phone_file varchar, content blob, Mark varchar,"
        " cnt_success integer, cnt_Fail integer, SendTime VarChar, Readed VarChar, sms_type VarChar, url varchar,"
        " sendResult VarChar, Operator varchar, Remark varchar, ScheduleDate varchar, mmoHead blob, mmoName blob,"
        " mmoEnd blob);"
        "CREATE TABLE v_SMS_SendNew (MsgID varchar PRIMARY KEY, TaskID varchar);");
    old.Execute("INSERT INTO t_PhoneList (GroupID, PhoneNum, Cust_name) VALUES (?, ?, ?)", {1, "13800138000", utf8});
    auto send = old.Prepare(
        "INSERT INTO v_SMS_Send (ID, content, cnt_success, SendTime, Readed, mmoHead) VALUES (?, ?, ?, ?, ?, ?)");
    send.BindAll({1, utf8, 5, "2009-01-01 10:00:00", "0", db::Blob{raw_blob}}).Execute();  // moves
    send.BindAll({2, "read", 1, "2009-01-01 10:00:00", "1", nullptr}).Execute();           // read: stays
    send.BindAll({3, "old", 1, "2008-08-04 16:59:59", "0", nullptr}).Execute();            // too old
    send.BindAll({4, "fresh copy", 1, "2010-05-05 08:00:00", "0", nullptr}).Execute();     // already there
    // Record 4 already sits in v_SMS_Temp with other content, so the migration must leave that row
    // alone.
    old.Execute("INSERT INTO v_SMS_Temp (ID, content) VALUES (?, ?)", {4, "kept"});
  }

  TDataM dm(UserDir(), home_.dir());
  // The existing user database means no template is extracted.
  EXPECT_FALSE(dm.ExtractDbTemplate());
  DbResult r = dm.StartDatabases();
  ASSERT_TRUE(r) << r.error;
  db::Connection& db = dm.ASQLite3DB();

  EXPECT_TRUE(db.TableExists("t_card_lable_tmp"));
  // An upgraded database gets the table empty, unlike the template, which fills it with 33 rows.
  EXPECT_EQ(dm.GetSQLValue("select count(*) from t_card_lable_tmp"), "0");  // created, not filled
  auto columns = db.ColumnNames("t_PhoneList");
  EXPECT_EQ(columns.size(), 37u);
  EXPECT_EQ(columns.back(), "oper");
  // Send_Birth is a column the upgrade adds, so the old row has NULL there while keeping its
  // original name text.
  EXPECT_EQ(dm.GetSQLValue("select Cust_name from t_PhoneList where Send_Birth is null"), utf8);
  // The 15 original columns plus mmoName and mmoEnd give 17.
  EXPECT_EQ(db.ColumnNames("v_SMS_Send").size(), 17u);  // mmoName and mmoEnd added
  EXPECT_EQ(db.ColumnNames("v_SMS_SendNew").size(), 17u);
  EXPECT_EQ(db.ColumnNames("v_SMS_SendNew").back(), "AgainStatus");

  // Only IDs 1 and 4 should be present: 2 was read, 3 is too old, and 4 keeps its existing "kept"
  // content.
  auto temp = db.Prepare("select ID, content, cnt_success, mmoHead from v_SMS_Temp order by ID");
  ASSERT_TRUE(temp.Step());
  EXPECT_EQ(temp.Int(0), 1);
  EXPECT_EQ(temp.Get(1), db::Value(utf8));
  // The values keep their storage types through the copy: an integer stays an integer and the blob
  // stays a blob.
  EXPECT_EQ(temp.Get(2), db::Value(5));
  EXPECT_EQ(temp.Get(3), db::Value(db::Blob{raw_blob}));
  ASSERT_TRUE(temp.Step());
  EXPECT_EQ(temp.Int(0), 4);
  EXPECT_EQ(temp.Text(1), "kept");
  EXPECT_FALSE(temp.Step());
  // Assigning an empty statement finalizes the query, so no statement stays open across the dump
  // and the reruns below.
  temp = db::Statement();

  std::string after = Dump(db);
  ASSERT_TRUE(dm.UpgradeSendTables());
  ASSERT_TRUE(dm.CheckCreateTables());
  // An unchanged dump after rerunning both steps shows that the upgrade and the migration make no
  // further change.
  EXPECT_EQ(Dump(db), after);
}

TEST_F(DataModuleTest, ReplacingTheUserDatabaseSwapsTheFileUnderTheConnection) {
  TDataM dm(UserDir(), home_.dir());
  ASSERT_TRUE(dm.ExtractDbTemplate());
  ASSERT_TRUE(dm.OpenDatabase(dm.ASQLite3DB(), TDataM::kUserDbName, false));
  dm.ASQLite3DB().Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (1, 0, 'old')");

  // A file that cannot be renamed: the old database is open again, unchanged.
  const DbResult missing = dm.ReplaceUserDatabase(UserDir() + "no-such-file");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(quillon::testing::Scalar(dm.ASQLite3DB(), "select group_Name from t_PhoneListGroup"), "old");

  const std::string replacement = UserDir() + "replacement.db";
  {
    db::Connection other = db::Connection::Open(replacement);
    other.ExecScript("create table t_PhoneListGroup (ID INTEGER PRIMARY KEY, Parent_id int, group_Name Varchar);"
                     "insert into t_PhoneListGroup values (7, 0, 'new');");
  }
  ASSERT_TRUE(dm.ReplaceUserDatabase(replacement).ok);
  EXPECT_EQ(quillon::testing::Scalar(dm.ASQLite3DB(), "select group_Name from t_PhoneListGroup"), "new");
  // The replacement file is moved into place, not copied, so nothing is left at its old path.
  EXPECT_FALSE(fs::exists(replacement));
  dm.ASQLite3DB().Execute("insert into t_PhoneListGroup values (8, 0, 'written')");
  // The connection now writes to the new file under the usual user database path.
  EXPECT_EQ(dm.ASQLite3DB().Path(), UserDb());
}

TEST_F(DataModuleTest, AddColumnIfMissingAddsOnceAndRefusesStrayText) {
  db::Connection db = db::Connection::Open(":memory:");
  db.ExecScript("CREATE TABLE v_SMS_SendNew (MsgID varchar PRIMARY KEY)");
  // A missing table gives false, not an error.
  EXPECT_FALSE(AddColumnIfMissing(db, "missing_table", "AgainStatus", "Boolean"));
  // The table name matches regardless of case.
  EXPECT_TRUE(AddColumnIfMissing(db, "V_SMS_SENDNEW", "AgainStatus", "Boolean default 'False'"));
  // The column name also matches regardless of case, so the second add is refused and the column
  // is added only once.
  EXPECT_FALSE(AddColumnIfMissing(db, "v_SMS_SendNew", "againstatus", "Boolean default 'False'"));
  db.Execute("INSERT INTO v_SMS_SendNew (MsgID) VALUES (?)", {"m"});
  auto st = db.Prepare("SELECT AgainStatus FROM v_SMS_SendNew");
  ASSERT_TRUE(st.Step());
  // The declared default fills rows inserted without a value.
  EXPECT_EQ(st.Text(0), "False");
  // Text with a statement separator in the type, or a space in the column name, throws rather than
  // being placed into the SQL.
  EXPECT_THROW(AddColumnIfMissing(db, "v_SMS_SendNew", "x", "int; DROP TABLE v_SMS_SendNew"), db::Error);
  EXPECT_THROW(AddColumnIfMissing(db, "v_SMS_SendNew", "x y", "int"), db::Error);
}

TEST_F(DataModuleTest, OpenDatabaseReportsFailureAndNeverCreatesInstalledFiles) {
  // The installed folder does not exist here.
  TDataM dm(UserDir(), home_.dir() + "elsewhere/");
  db::Connection c;
  EXPECT_FALSE(dm.OpenDatabase(c, "data", true));
  // A failed open of an installed database does not leave an empty file behind.
  EXPECT_FALSE(fs::exists(home_.dir() + "elsewhere/data.db"));
  DbResult r = dm.StartDatabases();
  EXPECT_FALSE(r);
  // StartDatabases reports the installed file it could not open, yet still opens the user
  // database.
  EXPECT_THAT(r.error, ::testing::HasSubstr("data.db"));
  // The user database still came up.
  EXPECT_TRUE(dm.ASQLite3DB().IsOpen());
  EXPECT_TRUE(dm.ASQLite3DB().TableExists("t_content"));
}

class StatementRoutinesTest : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    // dm_ is constructed with the fixture, before the installed files are copied, and the
    // databases open only here; the constructor therefore must not need those files.
    ASSERT_TRUE(dm_.StartDatabases());
  }
  // home_ is a base-class member, so it exists before this initializer calls UserDir().
  TDataM dm_{UserDir(), home_.dir()};
};

TEST_F(StatementRoutinesTest, CustomerNamesWithQuotesPassThroughEveryRoutine) {
  const std::string name = "O'Neil \"老王\"";
  DbResult r = dm_.ExecSQL("insert into t_PhoneList (GroupID, PhoneNum, Cust_name) values (?, ?, ?)",
                           {1, "13800138000", name});
  ASSERT_TRUE(r) << r.error;
  EXPECT_TRUE(dm_.RunSQL("insert into t_PhoneList (GroupID, PhoneNum, Cust_name) values (?, ?, ?)",
                         {1, "13900139000", "it's"}));

  EXPECT_EQ(dm_.GetSQLValue("select PhoneNum from t_PhoneList where Cust_name = ?", {name}), "13800138000");
  // Two matching rows give an empty string, the same result as no row on the next line.
  EXPECT_EQ(dm_.GetSQLValue("select PhoneNum from t_PhoneList"), "");  // two rows
  EXPECT_EQ(dm_.GetSQLValue("select PhoneNum from t_PhoneList where Cust_name = ?", {"nobody"}), "");
  // The count covers both inserted rows, the one with the quoted name and the one added through
  // RunSQL.
  EXPECT_EQ(dm_.GetSQLRecordCount("select * from t_PhoneList where GroupID = ?", {1}), 2);
  EXPECT_THAT(dm_.QueryPhoneNumbers("select PhoneNum from t_PhoneList where Cust_name in (?, ?) order by 1",
                                    {name, "it's"}),
              ElementsAre("13800138000", "13900139000"));

  std::string error;
  auto st = dm_.OpenSQL("select Cust_name from t_PhoneList where PhoneNum = ?", {"13800138000"}, &error);
  ASSERT_TRUE(st.has_value()) << error;
  ASSERT_TRUE(st->Step());
  EXPECT_EQ(st->Text(0), name);
}

// Each routine reports failure in its own way: a DbResult whose error text names the object,
// false, an empty optional with the error filled in, an empty string, an empty list, or an
// exception from GetSQLRecordCount.
TEST_F(StatementRoutinesTest, FailuresReachTheCaller) {
  DbResult r = dm_.ExecSQL("insert into no_table values (?)", {1});
  EXPECT_FALSE(r);
  EXPECT_THAT(r.error, ::testing::HasSubstr("no_table"));
  EXPECT_FALSE(dm_.RunSQL("update t_PhoneList set nope = 1"));
  std::string error;
  EXPECT_FALSE(dm_.OpenSQL("select * from nowhere", {}, &error).has_value());
  EXPECT_THAT(error, ::testing::HasSubstr("nowhere"));
  EXPECT_EQ(dm_.GetSQLValue("select * from nowhere"), "");
  EXPECT_THAT(dm_.QueryPhoneNumbers("select * from nowhere"), IsEmpty());
  EXPECT_THROW(dm_.GetSQLRecordCount("select * from nowhere"), db::Error);
}

// A record's number file is the one reading the record uses
// (TUserFiles::SendListPath): the stored name's file part in the user's
// "sms" folder, whatever folder the name gives, relative or not.
TEST_F(StatementRoutinesTest, DeleteSendRecordsRemovesTheFileThatReadingTheRecordUses) {
  // The stored names below differ in form: two files inside sms, a bare name, a file outside the
  // home folder, a path climbing up with "..", and a symlink pointing outside.
  const std::string sms = dm_.SmsDir();
  const std::string inside1 = sms + "a.lst", inside2 = sms + "b.lst", relative = sms + "relative.lst";
  const std::string outside = home_.dir() + "keep.txt";
  // Only the file part "u1keep.txt" counts, looked up in sms, where no such file exists;
  // Data/u1keep.txt must survive.
  const std::string sneaky = sms + "../../u1keep.txt";
  const std::string link = sms + "link.lst";
  for (const auto& f : {inside1, inside2, relative, outside, home_.dir() + "Data/u1keep.txt"})
    quillon::testing::WriteAll(f, "x");
  fs::create_symlink(outside, link);

  auto add = [&](int id, const char* type, const std::string& file) {
    ASSERT_TRUE(dm_.ExecSQL("insert into v_SMS_Send (ID, sms_type, phone_file) values (?, ?, ?)", {id, type, file}));
  };
  add(1, "CustPerson", inside1);
  add(2, "CustExcel", outside);
  add(3, "CustExcel", sneaky);
  add(4, "CustExcel", link);
  add(5, "Group", "C:\\Quillon\\Data\\jid\\sms\\b.lst");  // as the older program stored it
  add(6, "CustPerson", "relative");  // ".lst" is added, as when reading

  // An empty condition deletes nothing and returns false.
  EXPECT_FALSE(dm_.DeleteSendRecords({}));  // no condition: nothing goes
  EXPECT_EQ(dm_.GetSQLRecordCount("select * from v_SMS_Send"), 6);

  // Deleting types CustPerson and CustExcel removes records 1, 2, 3, 4 and 6, leaving 5. Only
  // a.lst and relative.lst inside sms are deleted.
  ASSERT_TRUE(dm_.DeleteSendRecords({{"CustPerson", "CustExcel"}, {}}));
  EXPECT_EQ(dm_.GetSQLValue("select group_concat(ID) from v_SMS_Send"), "5");
  EXPECT_FALSE(fs::exists(inside1));
  EXPECT_FALSE(fs::exists(relative));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(home_.dir() + "Data/u1keep.txt"));
  EXPECT_TRUE(fs::is_symlink(link));  // refused: it points out of the folder

  add(7, "Group", "c.lst");
  // Type and ID apply together: Group with ID 5 removes record 5 but not Group record 7. Record
  // 5's backslash path reduces to b.lst in sms.
  ASSERT_TRUE(dm_.DeleteSendRecords({{"Group"}, {5}}));
  EXPECT_EQ(dm_.GetSQLValue("select group_concat(ID) from v_SMS_Send"), "7");
  EXPECT_FALSE(fs::exists(inside2));

  quillon::testing::WriteAll(sms + "c.lst", "x");
  EXPECT_TRUE(dm_.DeleteSendRecord(7, "c.lst"));
  EXPECT_FALSE(fs::exists(sms + "c.lst"));
  EXPECT_EQ(dm_.GetSQLRecordCount("select * from v_SMS_Send"), 0);
  // With no record 8, the call still returns true and the file outside the folder is untouched.
  EXPECT_TRUE(dm_.DeleteSendRecord(8, outside));  // no such record; the file stays
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(StatementRoutinesTest, InstalledDataAnswersTheLookups) {
  auto groups = dm_.ListMessageGroups();
  EXPECT_THAT(groups, ::testing::Contains("节日祝福"));
  EXPECT_THAT(groups, ::testing::Not(::testing::Contains("方言经典")));
  EXPECT_THAT(groups, ::testing::Not(::testing::Contains("幽默搞笑")));
  // Comparing along reverse iterators checks that the groups are sorted in descending order.
  EXPECT_TRUE(std::is_sorted(groups.rbegin(), groups.rend()));

  auto provinces = dm_.GetProvinceList();
  EXPECT_EQ(provinces.size(), 31u);
  EXPECT_THAT(provinces, ::testing::IsSupersetOf({"北京", "广东", "新疆", "内蒙古"}));
  EXPECT_THAT(dm_.GetCityList("广东"), ::testing::IsSupersetOf({"广州", "深圳"}));
  EXPECT_THAT(dm_.GetCityList("北京"), ElementsAre("北京"));
  // A quote in the province is bound, not spliced into the SQL, so the lookup simply finds
  // nothing.
  EXPECT_THAT(dm_.GetCityList("O'Reilly"), IsEmpty());

  // Every 7-digit prefix the number-segment table knows is a single row.
  db::Connection& sect = dm_.ASQLite3DBSect();
  auto st = sect.Prepare(
      "select Province, City, PhoneType from t_MobileCode where MobileStart = ?");
  // Segment rows are keyed by a 7-digit prefix string.
  st.Bind(1, "1380013");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Text(0) + "." + st.Text(1) + "." + st.Text(2), "北京.北京.中国移动");
  auto count = sect.Prepare("select count(*), count(distinct substr(MobileStart, 1, 3)) from t_MobileCode");
  ASSERT_TRUE(count.Step());
  EXPECT_GT(count.Int(0), 300000);
  EXPECT_GE(count.Int(1), 30);
}

TEST_F(StatementRoutinesTest, EmptyGroupIsLeftOutOfTheTemplateGroups) {
  TempDir other;
  {
    db::Connection m = db::Connection::Open(other / TDataM::kModelDbName);
    m.ExecScript("CREATE TABLE Messages (grp varchar, type varchar, Messages varchar)");
    // The list covers an empty group, one padded with spaces, the two names the lookup leaves out,
    // and three plain ones.
    for (const char* g : {"", "幽默搞笑", " b ", "a", "方言经典", "c"})
      m.Execute("INSERT INTO Messages VALUES (?, 't', 'm')", {g});
  }
  TDataM dm(UserDir(), other.dir());
  ASSERT_TRUE(dm.OpenDatabase(dm.ASQLite3DBModel(), "smstemplate", true));
  // The result "c", "a", "b" shows the empty group dropped, " b " trimmed, both excluded names
  // gone, and descending order.
  EXPECT_THAT(dm.ListMessageGroups(), ElementsAre("c", "a", "b"));
}

}  // namespace
}  // namespace quillon
