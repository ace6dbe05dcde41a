// bench_customer_dialogs: the number import with "不导入重复号码" ticked,
// 100000 numbers into a group that already holds 100000 customers; 10% of
// the numbers are already in the group and 10% repeat within the list.
// Against it, the sqlite3 shell `.import`s the same 100000 rows into a
// table of the columns the import writes, in a copy of the same database.
// Each time is the median of 3 runs, each on a fresh copy, all in this run;
// the shell's time includes starting the process.
//
//   bench_customer_dialogs     (exit status 1 when the ratio is above 3)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/customers/import_num_to_cust.h"
#include "core/config/strings.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kMaxRatio = 3.0;
constexpr int kRuns = 3;
constexpr int kGroupSize = 100000;
constexpr int kListSize = 100000;
constexpr int kGroup = 1;

double MedianMs(const std::function<void()>& prepare, const std::function<void()>& step) {
  return quillon::bench::MedianMs(kRuns, prepare, step);
}

bool RunShell(const std::string& db, const std::string& sql) { return quillon::bench::RunSqliteShell(db, sql); }

std::string Number(int n) { return std::to_string(13000000000LL + n); }

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const fs::path home = pattern;
  const fs::path base = home / "base.db";
  const fs::path work = home / "quillon.db";
  {
    std::ofstream out(base, std::ios::binary);
    const std::string_view bytes = quillon::TemplateDatabase();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // The group with its customers; numbers 0 .. kGroupSize-1.
  {
    auto db = quillon::db::Connection::Open(base.string(), quillon::db::OpenMode::ReadWrite);
    quillon::db::Transaction t(db);
    quillon::InsertGroup(db, kGroup, 0, "大客户");
    quillon::TCustInfo customer;
    customer.GroupID = kGroup;
    for (int i = 0; i < kGroupSize; ++i) {
      customer.CustName = customer.PhoneNum = Number(i);
      quillon::InsertCustomerUnchecked(db, customer);
    }
    db.Execute(
        "create table t_import (GroupID int, Cust_name varchar, PhoneNum varchar, Cust_gender varchar,"
        " Cust_Tel varchar, Cust_addr varchar, Cust_homeAdd varchar, Cust_birth datetime, Cust_remark blob,"
        " Cust_email varchar, Cust_Comp varchar, cust_Certi_ID varchar, Send_Birth int, field_Value1 varchar,"
        " field_Value2 varchar, field_Value3 varchar, field_Value4 varchar, field_Value5 varchar)");
    t.Commit();
    db.Checkpoint();
  }

  // The list: 80% new numbers, 10% of the group's, 10% repeating earlier
  // ones of the list, shuffled.
  std::vector<std::string> list;
  list.reserve(kListSize);
  for (int i = 0; i < kListSize * 8 / 10; ++i) list.push_back(Number(kGroupSize + i));
  for (int i = 0; i < kListSize / 10; ++i) list.push_back(Number(i * 7));
  std::mt19937 random(42);
  for (int i = 0; i < kListSize / 10; ++i) list.push_back(list[random() % (kListSize * 8 / 10)]);
  std::shuffle(list.begin(), list.end(), random);
  const std::string memo = quillon::JoinLines(list);

  const fs::path csv = home / "rows.csv";
  {
    std::ofstream out(csv);
    for (const std::string& n : list) out << kGroup << "," << n << "," << n << ",,,,,,,,,,0,,,,,\n";
  }

  auto fresh_copy = [&] {
    fs::remove(work.string() + "-wal");
    fs::remove(work.string() + "-shm");
    fs::copy_file(base, work, fs::copy_options::overwrite_existing);
  };

  int stored = 0;
  const double ours = MedianMs(fresh_copy, [&] {
    auto db = quillon::db::Connection::Open(work.string(), quillon::db::OpenMode::ReadWrite);
    const std::vector<std::string> lines = quillon::NumImportLines(memo, true);
    quillon::db::Transaction t(db);
    stored = quillon::ImportNumbersToGroup(db, kGroup, lines, true);
    t.Commit();
  });

  bool shell_ok = true;
  const std::string command = ".import --csv " + csv.string() + " t_import";
  const double shell = MedianMs(fresh_copy, [&] { shell_ok = RunShell(work.string(), command) && shell_ok; });
  fs::remove_all(home);
  if (!shell_ok) {
    std::fprintf(stderr, "the sqlite3 shell failed on: %s\n", command.c_str());
    return 2;
  }

  const double ratio = ours / shell;
  std::printf("number import, %d numbers (%d stored) into a group of %d: %8.2f ms  %9.0f numbers/s\n", kListSize,
              stored, kGroupSize, ours, kListSize / (ours / 1000.0));
  std::printf("sqlite3 shell .import of the same %d rows:            %8.2f ms  %9.0f rows/s\n", kListSize, shell,
              kListSize / (shell / 1000.0));
  std::printf("ratio %.2f %s\n", ratio, ratio <= kMaxRatio ? "(ok)" : "(ABOVE 3)");
  return ratio <= kMaxRatio ? 0 : 1;
}
