// bench_customer_dialogs: the number import with "不导入重复号码" ticked,
// 100000 numbers into a group that already holds 100000 customers; 10% of
// the numbers are already in the group and 10% repeat within the list.
// Against it, the sqlite3 shell `.import`s the same 100000 rows into a
// table of the columns the import writes, in a copy of the same database.
// Both sides are whole processes that open the database and read their
// input file; medians of 5 interleaved runs, each on a fresh copy. Goal:
// at most 3 times the shell's time.
//
//   bench_customer_dialogs     (exit status 1 when a goal is missed)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
#include "platform/file_io.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kMaxRatio = 3.0;
constexpr int kRuns = 5;
constexpr int kGroupSize = 100000;
constexpr int kListSize = 100000;
constexpr int kGroup = 1;

std::string Number(int n) { return std::to_string(13000000000LL + n); }

// The child's side: the numbers of the memo file into the group, as the
// dialog imports them with "不导入重复号码" ticked.
int Child(const std::string& path, const std::string& memo_file) {
  auto db = quillon::db::Connection::Open(path, quillon::db::OpenMode::ReadWrite);
  const std::string memo = quillon::platform::ReadFileBytes(memo_file).value_or("");
  const std::vector<std::string> lines = quillon::NumImportLines(memo, true);
  quillon::db::Transaction t(db);
  const int stored = quillon::ImportNumbersToGroup(db, kGroup, lines, true);
  t.Commit();
  std::printf("%d\n", stored);
  return stored > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--import") == 0) return Child(argv[2], argv[3]);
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

  const fs::path memo_file = home / "memo.txt", stored_file = home / "stored.txt";
  quillon::platform::WriteFileBytes(memo_file, memo);
  fresh_copy();
  bool ok = quillon::bench::RunSelf({"--import", work.string(), memo_file.string()}, stored_file.c_str());
  const std::string stored = quillon::platform::ReadFileBytes(stored_file).value_or("");
  bool shell_ok = true;
  const std::string command = ".import --csv " + csv.string() + " t_import";
  const auto timing = quillon::bench::InterleavedMedianMs(
      kRuns, fresh_copy, [&] { ok = quillon::bench::RunSelf({"--import", work.string(), memo_file.string()}) && ok; },
      [&] { shell_ok = quillon::bench::RunSqliteShell(work.string(), command) && shell_ok; });
  fs::remove_all(home);
  if (!shell_ok) {
    std::fprintf(stderr, "the sqlite3 shell failed on: %s\n", command.c_str());
    return 2;
  }
  quillon::bench::Verdicts verdicts;
  verdicts.Holds("the import stored " + std::string(stored.substr(0, stored.find('\n'))) + " of " +
                     std::to_string(kListSize) + " numbers",
                 ok);
  verdicts.TimeRatio("number import into a group of " + std::to_string(kGroupSize) + " (a process)", timing.ours_ms,
                     "sqlite3 shell .import of the same rows (a process)", timing.yardstick_ms, kMaxRatio);
  return verdicts.ExitStatus();
}
