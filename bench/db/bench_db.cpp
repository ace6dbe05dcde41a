// Insert speed of the SQLite wrapper on a real user database: 100000
// send-log rows, then 100000 customers, each batch through one prepared
// statement in one transaction (the customers through TCustomerInserter,
// as the imports write them), against the sqlite3 shell's `.import` of the
// same rows into a copy of the same database (one prepared statement, one
// transaction, the file's own journal mode). Both sides are whole
// processes that open the database, insert and commit; medians of
// interleaved runs, each on a fresh copy. Goal: at least 0.9 times the
// shell's speed.
//
//   bench_db [runs]     (exit status 1 when a goal is missed)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "core/db/sqlite.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
// Each batch inserts this many rows, and the final check requires both sides to have stored
// exactly this many.
constexpr int kRows = 100000;

// The 16 placeholders line up with the 16 values LogRow returns, in kLogColumns' order.
constexpr const char* kInsertLog =
    "INSERT INTO v_SMS_SendNew(MsgID, TaskID, TaskFile, Content, SendURL, SendTime, SchTime, sms_Type,"
    " SendMobiles, SuccMobiles, FailMobiles, UndealtMobiles, IsSend, FailFile, GroupID, SendAgainMobiles)"
    " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Column names in the order of LogRow's values. main lowercases them to key each CSV row, so the
// position of a name here must match its value's position in LogRow.
const char* const kLogColumns[] = {"MsgID",    "TaskID",      "TaskFile",    "Content",        "SendURL", "SendTime",
                                   "SchTime",  "sms_Type",    "SendMobiles", "SuccMobiles",    "FailMobiles",
                                   "UndealtMobiles", "IsSend", "FailFile",   "GroupID",        "SendAgainMobiles"};
const std::string kContent = "尊敬的客户，您好！您订购的商品已经发货，预计2至3天送达，请注意查收。";

// The values of send-log row i, in kLogColumns' order.
db::Values LogRow(int i) {
  // Holds 32 hex digits plus the terminating null.
  char id[33];
  // Zero-padded hex of i, so every row gets a distinct 32-character id; for example, i = 255 gives
  // 30 zeros followed by "ff".
  std::snprintf(id, sizeof id, "%032x", i);
  return {id, "5f1c0d2e9a3b4c7d8e6f0a1b2c3d4e5f", "9a3b4c7d8e6f0a1b2c3d4e5f5f1c0d2e", kContent, "",
          "2026-12-14 10:00:00", "", "GroupSend", 100, 98, 2, 0, 1, "", "0a1b2c3d4e5f5f1c0d2e9a3b4c7d8e6f", 0};
}

// Customer i goes to group 1 + i % 50 (i = 51 lands in group 2) and has phone number 13800000000 +
// i. Its remark holds both quote kinds, so the CSV written for the shell must quote it.
TCustInfo Customer(int i) {
  TCustInfo c;
  c.GroupID = 1 + i % 50;
  c.CustName = "客户" + std::to_string(i);
  c.PhoneNum = std::to_string(13800000000LL + i);
  c.CustGender = i % 2 ? "男" : "女";
  c.CustTel = "010-12345678";
  c.CustAddr = "北京市朝阳区建国路88号";
  c.CustBirth = "1980-01-01";
  c.CustRemark = "O'Neil \"VIP\"";
  c.CustEMail = "a@example.com";
  c.CustComp = "示例公司";
  return c;
}

// The child's sides: open, insert every row, commit.
int InsertChild(const std::string& what, const std::string& path) {
  db::Connection db = db::Connection::Open(path, db::OpenMode::ReadWrite);
  // The whole batch runs in one transaction, committed only after every row is in, matching the
  // shell's single-transaction .import.
  db::Transaction t(db);
  if (what == "--log") {
    db::Statement insert = db.Prepare(kInsertLog);
    for (int i = 0; i < kRows; ++i) {
      insert.BindAll(LogRow(i));
      insert.Execute();
    }
  } else {
    // Customers go through TCustomerInserter rather than a bare prepared statement.
    TCustomerInserter inserter(db);
    for (int i = 0; i < kRows; ++i) inserter.Insert(Customer(i));
  }
  t.Commit();
  return 0;
}

std::string CsvField(const std::string& text) {
  // Text without a comma, quote, CR or LF passes through unquoted.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // Each double quote is doubled inside the quoted field, so O'Neil "VIP" becomes "O'Neil
    // ""VIP""".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The table's columns in order, with the text of their default value (the
// shell's rows carry it where ours leave the column to its default).
std::vector<std::pair<std::string, std::string>> Columns(db::Connection& db, const std::string& table) {
  std::vector<std::pair<std::string, std::string>> columns;
  db::Statement st = db.Prepare("select name, dflt_value from pragma_table_info(?)");
  st.Bind(1, table);
  while (st.Step()) {
    std::string value = st.Text(1);
    // A quoted literal default such as 'x' loses its quotes. The size check keeps a lone quote
    // character from being cut to a negative length.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    columns.emplace_back(st.Text(0), value);
  }
  return columns;
}

// The same rows as CSV in the table's column order, for the shell.
std::string Csv(const std::vector<std::pair<std::string, std::string>>& columns,
                const std::vector<std::map<std::string, std::string>>& rows) {
  std::string csv;
  for (const auto& row : rows) {
    bool first = true;
    for (const auto& [name, fallback] : columns) {
      if (!first) csv += ',';
      first = false;
      std::string key = name;
      // Row keys are lowercase, so the table's mixed-case names are lowercased before lookup.
      std::transform(key.begin(), key.end(), key.begin(), ::tolower);
      auto it = row.find(key);
      csv += CsvField(it != row.end() ? it->second : fallback);
    }
    csv += "\n";
  }
  return csv;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::tolower);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode: argv[1] is the batch kind and argv[2] the database to fill. RunSelf re-runs this
  // program with these two arguments.
  if (argc == 3 && (std::strcmp(argv[1], "--log") == 0 || std::strcmp(argv[1], "--customers") == 0)) {
    return InsertChild(argv[1], argv[2]);
  }
  // A missing, small or non-numeric count falls back to bench::kMinRuns.
  const int runs = argc > 1 ? std::max(bench::kMinRuns, std::atoi(argv[1])) : bench::kMinRuns;
  platform::TempDir home("bench-db");
  const std::string base = (home / "Data/bench/base.db").string();
  const std::string work = (home / "work.db").string();
  std::string log_csv, customer_csv;
  {
    TDataM dm((home / "Data/bench").string() + "/", home.path().string() + "/");
    dm.ExtractDbTemplate();
    if (!dm.OpenDatabase(dm.ASQLite3DB(), TDataM::kUserDbName, false) || !dm.CheckCreateTables() ||
        !dm.UpgradeSendTables()) {
      std::fprintf(stderr, "bench_db: cannot set up the user database\n");
      return 2;
    }
    db::Connection& db = dm.ASQLite3DB();
    // The checkpoint moves logged pages into the main file, so the copy taken next contains the
    // upgraded tables.
    db.Checkpoint();
    // base stays untouched. Every run restores work from it.
    fs::copy_file((home / "Data/bench" / TDataM::kUserDbName), base);

    std::vector<std::map<std::string, std::string>> rows;
    for (int i = 0; i < kRows; ++i) {
      const db::Values values = LogRow(i);
      std::map<std::string, std::string> row;
      for (size_t c = 0; c < values.size(); ++c) row[Lower(kLogColumns[c])] = values[c].text();
      rows.push_back(std::move(row));
    }
    log_csv = Csv(Columns(db, "v_SMS_SendNew"), rows);
    rows.clear();
    for (int i = 0; i < kRows; ++i) {
      const TCustInfo c = Customer(i);
      // The shell's rows carry explicit ids 1 to 100000 and spell out the columns the inserter
      // leaves empty or at "0".
      rows.push_back({{"id", std::to_string(i + 1)}, {"groupid", std::to_string(c.GroupID)},
                      {"cust_name", c.CustName}, {"phonenum", c.PhoneNum}, {"cust_gender", c.CustGender},
                      {"cust_tel", c.CustTel}, {"cust_addr", c.CustAddr}, {"cust_homeadd", ""},
                      {"cust_birth", c.CustBirth}, {"cust_remark", c.CustRemark}, {"cust_email", c.CustEMail},
                      {"cust_comp", c.CustComp}, {"cust_certi_id", ""}, {"send_birth", "0"},
                      {"field_value1", ""}, {"field_value2", ""}, {"field_value3", ""}, {"field_value4", ""},
                      {"field_value5", ""}});
    }
    customer_csv = Csv(Columns(db, "t_PhoneList"), rows);
  }
  const std::string log_file = (home / "log.csv").string(), customer_file = (home / "customers.csv").string();
  if (!platform::WriteFileBytes(log_file, log_csv) || !platform::WriteFileBytes(customer_file, customer_csv)) return 2;

  auto fresh_copy = [&] {
    // Leftover -wal, -shm or -journal files from the previous run would otherwise be paired with
    // the fresh copy when it is opened.
    fs::remove(work + "-wal");
    fs::remove(work + "-shm");
    fs::remove(work + "-journal");
    fs::copy_file(base, work, fs::copy_options::overwrite_existing);
  };
  // Opens the work copy read-only and returns the table's row count, used to check that a side
  // stored every row.
  auto count = [&](const char* table) {
    db::Connection db = db::Connection::Open(work, db::OpenMode::ReadOnly);
    db::Statement st = db.Prepare(std::string("select count(*) from ") + table);
    st.Step();
    return st.Int(0);
  };

  bench::Verdicts verdicts;
  struct Batch {
    const char* what;
    const char* mode;
    const char* table;
    // A reference that stays valid because log_file and customer_file outlive the loop.
    const std::string& csv;
  };
  for (const Batch& b : {Batch{"100000 send-log rows (a process)", "--log", "v_SMS_SendNew", log_file},
                         Batch{"100000 customers (a process)", "--customers", "t_PhoneList", customer_file}}) {
    bool ok = true;
    long long ours_rows = 0, shell_rows = 0;
    // ok accumulates over every run, timed ones included, so a single failed process fails the
    // verdict.
    auto ours = [&] { ok = bench::RunSelf({b.mode, work}) && ok; };
    auto shell = [&] { ok = bench::RunQuiet({"sqlite3", work, ".import --csv " + b.csv + " " + b.table}) && ok; };
    // One untimed run of each side, each on its own fresh copy, supplies the row counts checked
    // below.
    fresh_copy();
    ours();
    ours_rows = count(b.table);
    fresh_copy();
    shell();
    shell_rows = count(b.table);
    // fresh_copy is handed in as the setup step alongside the two timed sides.
    const auto timing = bench::InterleavedMedianMs(runs, fresh_copy, ours, shell);
    verdicts.Holds(std::string(b.what) + ": both stored every row", ok && ours_rows == kRows && shell_rows == kRows);
    // Passes when our speed is at least 0.9 times the shell's.
    verdicts.SpeedRatio(b.what, timing.ours_ms, "sqlite3 shell .import (a process)", timing.yardstick_ms, 0.9);
  }
  return verdicts.ExitStatus();
}
