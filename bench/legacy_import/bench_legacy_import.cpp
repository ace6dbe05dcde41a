// bench_legacy_import: an older installation's database of 100 groups,
// 100000 customers and 100000 send records, merged into a fresh user
// database by the import (the read-only connection, the worker's
// connection, RunLegacyImport), against the sqlite3 shell copying the same
// rows into the same fresh database with ATTACH and INSERT ... SELECT in one
// transaction. Both sides run as whole processes (this program again, in a
// mode that imports once), the medians of interleaved runs.
//
//   bench_legacy_import [runs]   (exit status 1 when a goal is missed)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/imports/legacy_import.h"
#include "core/db/data_module.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quillon::db::Connection;
using quillon::db::OpenMode;
constexpr double kMaxRatio = 4.0;
constexpr int kGroups = 100;
constexpr int kRows = 100000;

bool RunShell(const std::string& db, const std::string& sql) { return quillon::bench::RunSqliteShell(db, sql); }

// "import <old folder> <user database>": one import, as the window's
// worker runs it; exit 0 when every row went in.
int ImportOnce(const std::string& old_dir, const std::string& user_path) {
  Connection old_db;
  if (!quillon::ConnectLegacyDb(old_db, quillon::kLegacyDbName, old_dir)) return 2;
  Connection user_db = Connection::Open(user_path, OpenMode::ReadWrite);
  quillon::TLegacyImportJob job;
  job.OldDb = &old_db;
  job.UserDb = &user_db;
  const quillon::TLegacyImportResult result = quillon::RunLegacyImport(job);
  if (!result.Ok || result.Customers != kRows || result.SendRecords != kRows) {
    std::fprintf(stderr, "the import failed: %s (%d customers, %d send records)\n", result.Error.c_str(),
                 result.Customers, result.SendRecords);
    return 1;
  }
  return 0;
}

// A user database as the start of the program makes it (in WAL mode, as
// the program keeps it), in `dir`.
void MakeUserDatabase(const std::string& dir, const std::string& program_dir) {
  quillon::TDataM data(dir, program_dir);
  data.ExtractDbTemplate();
  data.OpenDatabase(data.ASQLite3DB(), quillon::TDataM::kUserDbName, false);
  if (!data.CheckCreateTables().ok || !data.UpgradeSendTables().ok) {
    std::fprintf(stderr, "cannot make a user database in %s\n", dir.c_str());
    std::exit(2);
  }
}

// The columns of `table` but its id, joined with ", ".
std::string ColumnsButId(Connection& db, const char* table) {
  std::string out;
  for (const std::string& c : db.ColumnNames(table)) {
    if (c == "id" || c == "ID") continue;
    out += (out.empty() ? "" : ", ") + c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "import") return ImportOnce(argv[2], argv[3]);
  const int runs = std::max(quillon::bench::kMinRuns, argc > 1 ? std::atoi(argv[1]) : 0);
  std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const fs::path home = pattern;
  const std::string program_dir = home.string() + "/";
  const std::string account = "bench@example";
  const std::string old_dir = program_dir + "old/Data/" + account + "/";
  const std::string template_dir = program_dir + "template/";
  const std::string user_dir = program_dir + "Data/" + account + "/";
  const std::string old_path = old_dir + quillon::TDataM::kUserDbName;
  const std::string user_path = user_dir + quillon::TDataM::kUserDbName;

  const auto setup_start = Clock::now();
  MakeUserDatabase(old_dir, program_dir);
  MakeUserDatabase(template_dir, program_dir);
  {
    Connection old = Connection::Open(old_path, OpenMode::ReadWrite);
    quillon::db::Transaction t(old);
    for (int g = 1; g <= kGroups; ++g) {
      old.Execute("insert into t_PhoneListGroup values (?, ?, ?, '0')", {g, g <= 10 ? 0 : 1 + g % 10, "分组" + std::to_string(g)});
    }
    auto customer = old.Prepare(
        "insert into t_PhoneList (GroupID, PhoneNum, Cust_name, Cust_addr, Cust_Tel, Cust_Comp, Cust_gender,"
        " Cust_birth, Cust_email, Cust_remark, Send_Birth) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)");
    auto record = old.Prepare(
        "insert into v_SMS_Send (phone_file, content, Mark, cnt_success, cnt_Fail, SendTime, Readed, sms_type,"
        " url, sendResult, Operator, Remark, ScheduleDate) values (?, ?, '某某科技', 1, 0, ?, '1', 'GroupSend',"
        " '', '0', 'm2', '', '')");
    for (int i = 0; i < kRows; ++i) {
      const std::string n = std::to_string(i);
      customer.BindAll({i % (kGroups + 1), std::to_string(13800000000LL + i), "客户" + n, "北京市海淀区中关村大街1号",
                        "010-6200" + n, "某某科技有限公司", i % 2 ? "男" : "女", i % 7 ? "1980-01-02" : "1899-12-30",
                        "c" + n + "@example.com", quillon::db::Blob{"老客户，第" + n + "位"}});
      customer.Execute();
      record.BindAll({n + ".txt", quillon::db::Blob{"尊敬的客户您好，本店新品上市，全场八折，欢迎光临。编号" + n},
                      "2009-01-02 03:04:05"});
      record.Execute();
    }
    t.Commit();
    // A plain rollback-journal file, as the older program left it.
    old.ExecScript("PRAGMA journal_mode=DELETE");
  }
  std::printf("fixture: %d groups, %d customers, %d send records, built in %.1f s\n", kGroups, kRows, kRows,
              std::chrono::duration<double>(Clock::now() - setup_start).count());

  auto fresh_user = [&] {
    fs::remove(user_path + "-wal");
    fs::remove(user_path + "-shm");
    fs::create_directories(user_dir);
    fs::copy_file(template_dir + quillon::TDataM::kUserDbName, user_path, fs::copy_options::overwrite_existing);
  };

  std::string customers, customer_values, records;
  {
    Connection user = Connection::Open(template_dir + quillon::TDataM::kUserDbName, OpenMode::ReadOnly);
    customers = ColumnsButId(user, "t_PhoneList");
    records = ColumnsButId(user, "v_SMS_Send");
    customer_values = customers;
    customer_values.replace(customer_values.find("GroupID"), 7, "GroupID + 1");
  }
  // The same rows with the group ids moved by the same offset (1: the user
  // database has no group).
  const std::string sql =
      "ATTACH '" + old_path + "' AS o; BEGIN;"
      " INSERT INTO t_PhoneListGroup (ID, Parent_id, group_Name, Oper) SELECT ID + 1,"
      " CASE Parent_id WHEN 0 THEN 0 ELSE Parent_id + 1 END, group_Name, Oper FROM o.t_PhoneListGroup;"
      " INSERT INTO t_PhoneList (" + customers + ") SELECT " + customer_values + " FROM o.t_PhoneList;"
      " INSERT INTO v_SMS_Send (" + records + ") SELECT " + records + " FROM o.v_SMS_Send; COMMIT;";
  bool ok = true;
  const auto times = quillon::bench::InterleavedMedianMs(
      runs, fresh_user,
      [&] {
        if (!quillon::bench::RunSelf({"import", old_dir, user_path})) ok = false;
      },
      [&] {
        if (!RunShell(user_path, sql)) {
          std::fprintf(stderr, "the sqlite3 shell failed on: %s\n", sql.c_str());
          ok = false;
        }
      });
  fs::remove_all(home);
  if (!ok) return 2;

  quillon::bench::Verdicts verdicts;
  verdicts.TimeRatio("import of 100000 customers and 100000 send records (medians of " + std::to_string(runs) +
                         " interleaved runs, whole processes)",
                     times.ours_ms, "sqlite3 shell, ATTACH and INSERT ... SELECT", times.yardstick_ms, kMaxRatio);
  return verdicts.ExitStatus();
}
