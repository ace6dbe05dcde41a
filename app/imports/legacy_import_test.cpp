/*
 * Tests RunLegacyImport and ConnectLegacyDb against real SQLite files in temporary folders. Each
 * case builds a fresh Scene: a user home made as the program's start makes it and an older
 * installation beside it. The first test is table-driven: an optional step changes the scene, for
 * example with a trigger that refuses one row, the import runs, and a check reads the user
 * database, the result, Error.Log and the sms folder. The second damages the older database in
 * several ways and requires the three imported tables to be unchanged. The third checks which file
 * a connection opens, that it cannot be written, and that it is closed after a failed open.
 */
#include "app/imports/legacy_import.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "legacy_fixture.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::Gbk;
using testing::LegacyInstall;
using testing::ReadFile;
using testing::Scalar;
using testing::UserHome;

// One older installation and one user, as every case starts: the user has
// groups 3 and 7 ("客户" among them) and a customer with id 10; the older
// database has groups 1 and 2 at the top and 3 under 2, customers in groups
// 1, 3, 0 and a group it lacks, two send records and two "sms" files.
struct Scene {
  // Groups 3 and 7 make 7 the largest user id, so groups arrive from 8 on. The added quoted column
  // lets the old "note""x" be matched, and the user's own a.txt checks that a copy keeps existing
  // files.
  Scene() : old(old_root.path()) {
    db::Connection& u = home.Db();
    u.Execute("insert into t_PhoneListGroup values (3, 0, '其他', '0'), (7, 0, '客户', '0')");
    u.Execute("insert into t_PhoneList (id, GroupID, PhoneNum, Cust_name) values (10, 7, '13900000000', '老用户')");
    u.Execute("ALTER TABLE t_PhoneList ADD COLUMN \"note\"\"x\" varchar");
    testing::WriteFile(home.SmsDir() / "a.txt", "mine");

    old.Group(1, 0, "客户");
    old.Group(2, 0, "朋友");
    old.Group(3, 2, "同学");
    // The GBK name, the 1899 date and the blob remark cover decoding and the empty date. Customer
    // 13's group 42 is one the old table lacks.
    old.Customer(10, 1, "13800000001", Gbk("张三"), "1899-12-30", db::Blob{"老客户'备注"}, "n1");
    old.Customer(11, 3, "13800000002", "李四", "1980/5/6");
    old.Customer(12, 0, "13800000003", "王五", "");
    old.Customer(13, 42, "13800000004", "赵六");
    old.SendRecord(1, "a.txt", db::Blob{"你好"}, Gbk("标题"));
    old.SendRecord(2, "b.txt", Gbk("再见"));
    old.SmsFile("a.txt", "13800000001");
    old.SmsFile("sub/c.txt", "13800000002");
  }

  TLegacyImportResult Run() {
    db::Connection old_db;
    // The user side goes through the data module's worker connection, a second connection to the
    // same file as home.Db().
    EXPECT_TRUE(ConnectLegacyDb(old_db, kLegacyDbName, old.AccountDir().string()));
    db::Connection user_db = home.Data().OpenWorkerConnection();
    TLegacyImportJob job;
    job.OldDb = &old_db;
    job.UserDb = &user_db;
    job.OldSmsDir = old.SmsDir().string();
    job.TargetSmsDir = home.SmsDir().string();
    // Records every OnStep call, so the cases can check the order 1, 2, 3.
    job.OnStep = [this](int step) { steps.push_back(step); };
    return RunLegacyImport(job);
  }

  std::string Of(const std::string& phone, const std::string& column) {
    // The column is spliced into the SQL, so callers may pass expressions like typeof(...) or a
    // quoted name.
    return Scalar(home.Db(), "select " + column + " from t_PhoneList where PhoneNum = ?", {phone});
  }
  std::string GroupNameOf(const std::string& phone) {
    return Scalar(home.Db(),
                  "select g.group_Name from t_PhoneList c join t_PhoneListGroup g on g.ID = c.GroupID"
                  " where c.PhoneNum = ?",
                  {phone});
  }
  std::string Groups() {
    std::string out;
    auto st = home.Db().Prepare("select ID, Parent_id, group_Name, Oper from t_PhoneListGroup order by ID");
    while (st.Step()) out += st.Text(0) + "," + st.Text(1) + "," + st.Text(2) + "," + st.Text(3) + ";";
    return out;
  }

  // `old` is built from old_root.path(), so old_root must stay declared before it.
  UserHome home;
  platform::TempDir old_root{"quillon-legacy-old"};
  LegacyInstall old;
  std::vector<int> steps;
};

TEST(LegacyImport, MergesAnOlderInstallation) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> prepare;
    std::function<void(Scene&, const TLegacyImportResult&)> check;
  };
  const std::vector<Case> cases = {
      {"groups move past the largest current id, subgroups keep their parent, names stay unique", nullptr,
       [](Scene& s, const TLegacyImportResult& r) {
         EXPECT_TRUE(r.Ok) << r.Error;
         // The largest user group id is 7, so the offset is 8.
         EXPECT_EQ(r.GroupOffset, 8);
         // 客户 exists, so the old one arrives numbered; 未分组 is made
         // for the customers without a group.
         EXPECT_EQ(s.Groups(), "3,0,其他,0;7,0,客户,0;9,0,客户(1),1;10,0,朋友,0;11,10,同学,0;12,0,未分组,;");
         EXPECT_EQ(s.GroupNameOf("13800000001"), "客户(1)");
         EXPECT_EQ(s.GroupNameOf("13800000002"), "同学");
         EXPECT_EQ(s.steps, (std::vector<int>{1, 2, 3}));
       }},
      {"customers get new ids beside the current ones", nullptr,
       [](Scene& s, const TLegacyImportResult& r) {
         EXPECT_EQ(r.Customers, 4);
         // Five distinct ids show the old customer 10 got a new id beside the user's 10.
         EXPECT_EQ(Scalar(s.home.Db(), "select count(distinct id) from t_PhoneList"), "5");
         EXPECT_EQ(s.Of("13900000000", "id"), "10");
       }},
      {"the older program's empty date arrives empty, others as yyyy-MM-dd", nullptr,
       [](Scene& s, const TLegacyImportResult&) {
         EXPECT_EQ(s.Of("13800000001", "Cust_birth"), "");
         EXPECT_EQ(s.Of("13800000002", "Cust_birth"), "1980-05-06");
       }},
      {"customers of group 0 and of a group the old table lacks land in 未分组", nullptr,
       [](Scene& s, const TLegacyImportResult&) {
         EXPECT_EQ(s.GroupNameOf("13800000003"), kUngroupedName);
         EXPECT_EQ(s.GroupNameOf("13800000004"), kUngroupedName);
       }},
      {"an existing 未分组 takes them", [](Scene& s) { s.home.Db().Execute("insert into t_PhoneListGroup values (5, 0, '未分组', '0')"); },
       [](Scene& s, const TLegacyImportResult&) {
         EXPECT_EQ(s.Of("13800000003", "GroupID"), "5");
         // A count of one shows no second 未分组 was made.
         EXPECT_EQ(Scalar(s.home.Db(), "select count(*) from t_PhoneListGroup where group_Name = '未分组'"), "1");
       }},
      {"GBK and UTF-8 texts, blobs included, arrive as UTF-8 text", nullptr,
       [](Scene& s, const TLegacyImportResult&) {
         EXPECT_EQ(s.Of("13800000001", "Cust_name"), "张三");
         EXPECT_EQ(s.Of("13800000001", "Cust_remark"), "老客户'备注");
         EXPECT_EQ(s.Of("13800000001", "typeof(Cust_remark)"), "text");
         EXPECT_EQ(Scalar(s.home.Db(), "select content from v_SMS_Send where phone_file = 'a.txt'"), "你好");
         EXPECT_EQ(Scalar(s.home.Db(), "select mmoHead from v_SMS_Send where phone_file = 'a.txt'"), "标题");
         EXPECT_EQ(Scalar(s.home.Db(), "select content from v_SMS_Send where phone_file = 'b.txt'"), "再见");
       }},
      {"an old column the current table lacks is left out and logged once; a quoted name is matched", nullptr,
       [](Scene& s, const TLegacyImportResult& r) {
         EXPECT_TRUE(r.Ok) << r.Error;
         EXPECT_EQ(r.SkippedColumns, std::vector<std::string>{"t_PhoneList.OldOnly"});
         const std::string log = s.home.Log();
         EXPECT_NE(log.find("OldOnly"), std::string::npos);
         // find equal to rfind means OldOnly appears exactly once in the log.
         EXPECT_EQ(log.find("OldOnly"), log.rfind("OldOnly")) << log;
         EXPECT_EQ(s.Of("13800000001", "\"note\"\"x\""), "n1");
       }},
      {"a failing send record is logged and skipped, the rest arrive",
       [](Scene& s) {
         // RAISE(ABORT) undoes only the refused insert and leaves the transaction open, so the
         // import skips that record and goes on.
         s.home.Db().ExecScript(
             "CREATE TRIGGER refuse BEFORE INSERT ON v_SMS_Send WHEN NEW.phone_file = 'b.txt'"
             " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
       },
       [](Scene& s, const TLegacyImportResult& r) {
         EXPECT_TRUE(r.Ok) << r.Error;
         EXPECT_EQ(r.SendRecords, 1);
         EXPECT_EQ(r.SkippedSendRecords, 1);
         EXPECT_EQ(Scalar(s.home.Db(), "select group_concat(phone_file) from v_SMS_Send"), "a.txt");
         EXPECT_EQ(s.Of("13800000003", "Cust_name"), "王五");
         const std::string log = s.home.Log();
         EXPECT_NE(log.find("insert into \"v_SMS_Send\""), std::string::npos) << log;
         EXPECT_NE(log.find("refused by the test"), std::string::npos) << log;
       }},
      {"a failing customer rolls everything back, groups included, and copies nothing",
       [](Scene& s) {
         // The same abort on a customer escapes ImportCustomers, so the whole transaction, groups
         // included, is rolled back.
         s.home.Db().ExecScript(
             "CREATE TRIGGER refuse BEFORE INSERT ON t_PhoneList WHEN NEW.PhoneNum = '13800000002'"
             " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
       },
       [](Scene& s, const TLegacyImportResult& r) {
         EXPECT_FALSE(r.Ok);
         EXPECT_NE(r.Error.find("refused by the test"), std::string::npos) << r.Error;
         EXPECT_EQ(s.Groups(), "3,0,其他,0;7,0,客户,0;");
         EXPECT_EQ(Scalar(s.home.Db(), "select count(*) from t_PhoneList"), "1");
         EXPECT_EQ(Scalar(s.home.Db(), "select count(*) from v_SMS_Send"), "0");
         // A missing sub/c.txt shows the copy never ran after the failure.
         EXPECT_FALSE(fs::exists(s.home.SmsDir() / "sub/c.txt"));
       }},
      {"the sms files are copied, a file that exists is kept", nullptr,
       [](Scene& s, const TLegacyImportResult& r) {
         EXPECT_TRUE(r.SmsCopied);
         EXPECT_TRUE(r.SmsNotCopied.empty());
         EXPECT_EQ(ReadFile(s.home.SmsDir() / "a.txt"), "mine");
         EXPECT_EQ(ReadFile(s.home.SmsDir() / "sub/c.txt"), "13800000002");
       }},
      {"an sms file that cannot be written is named; the records are in all the same",
       [](Scene& s) { testing::WriteFile(s.home.SmsDir() / "sub", "a file where the folder goes"); },
       [](Scene& s, const TLegacyImportResult& r) {
         EXPECT_TRUE(r.Ok) << r.Error;
         EXPECT_EQ(r.SendRecords, 2);
         EXPECT_FALSE(r.SmsCopied);
         EXPECT_EQ(r.SmsNotCopied, std::vector<std::string>{"sub/c.txt"});
         EXPECT_EQ(ReadFile(s.home.SmsDir() / "a.txt"), "mine");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Scene per case keeps triggers and imported rows from leaking into the next case.
    // SCOPED_TRACE names the case in any failure.
    Scene scene;
    if (c.prepare) c.prepare(scene);
    const TLegacyImportResult result = scene.Run();
    c.check(scene, result);
  }
}

// A damaged or foreign older database ends the import before anything is
// written, whatever part of it is wrong.
TEST(LegacyImport, RefusesAnOlderDatabaseItCannotRead) {
  struct Case {
    const char* name;
    std::function<void(db::Connection&)> damage;
  };
  // Each damage is found at a different step: groups, customers or send records. The view case
  // fails only after groups and customers were written.
  const std::vector<Case> cases = {
      {"no group table", [](db::Connection& d) { d.ExecScript("DROP TABLE t_PhoneListGroup"); }},
      {"a view in place of a table",
       [](db::Connection& d) {
         d.ExecScript("DROP TABLE v_SMS_Send; CREATE VIEW v_SMS_Send AS SELECT 1 AS content");
       }},
      {"a group id that is no number",
       [](db::Connection& d) {
         d.ExecScript(
             "DROP TABLE t_PhoneListGroup; CREATE TABLE t_PhoneListGroup (ID varchar, Parent_id int, group_Name varchar,"
             " Oper varchar); INSERT INTO t_PhoneListGroup VALUES ('x', 0, 'a', '0')");
       }},
      {"a group id beyond the range of ids",
       [](db::Connection& d) { d.ExecScript("UPDATE t_PhoneListGroup SET ID = 9223372036854775807 WHERE ID = 3"); }},
      {"a customer table that shares no column",
       [](db::Connection& d) { d.ExecScript("DROP TABLE t_PhoneList; CREATE TABLE t_PhoneList (id INTEGER PRIMARY KEY, other)"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.damage(scene.old.Db());
    // The dump taken before the import is compared after it, so rows written by an earlier step
    // must have been rolled back.
    const std::string before = testing::DumpImportTables(scene.home.Db());
    const TLegacyImportResult result = scene.Run();
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Error.empty());
    EXPECT_EQ(testing::DumpImportTables(scene.home.Db()), before);
  }
}

TEST(LegacyImport, ConnectOpensTheFolderAskedForReadOnly) {
  platform::TempDir root("quillon-legacy-connect");
  LegacyInstall first(root / "first"), second(root / "second");
  // The text file opens but fails the probing query, so the connection reports false.
  testing::WriteFile(root / "junk/quillon.db", "this is no database, only text that is long enough to be read");
  db::Connection c;

  ASSERT_TRUE(ConnectLegacyDb(c, "quillon", first.AccountDir().string()));
  EXPECT_EQ(c.Path(), (first.AccountDir() / "quillon.db").string());
  // The connection is read-only, so a write throws.
  EXPECT_THROW(c.Execute("insert into t_PhoneListGroup values (1, 0, 'x', '0')"), db::Error);
  // A different folder closes the first file and opens the second, here with the ".db" name given
  // in full.
  ASSERT_TRUE(ConnectLegacyDb(c, "quillon.db", second.AccountDir().string()));
  EXPECT_EQ(c.Path(), (second.AccountDir() / "quillon.db").string());

  EXPECT_FALSE(ConnectLegacyDb(c, "quillon.db", (root / "junk").string()));
  EXPECT_FALSE(c.IsOpen());
  // A missing folder fails too and, like the junk file, leaves the connection closed.
  EXPECT_FALSE(ConnectLegacyDb(c, "quillon.db", (root / "missing").string()));
  EXPECT_FALSE(c.IsOpen());
}

}  // namespace
}  // namespace quillon
