// bench_exchange, each side a whole process, medians of interleaved runs:
//  1. CopyMoveCustomers copies 10000 customers into a group that already
//     holds 10000, 1000 of them with the same name and number; the sqlite3
//     shell runs the equivalent INSERT ... SELECT ... WHERE NOT EXISTS on a
//     copy of the same database, with an index on (group, name, number)
//     built, used and dropped in the same transaction. Goal: at most 3
//     times the shell's time. (Without that index the shell scans the table
//     for every row; that slower figure is no yardstick.)
//  2. The compression of a database of 200000 customers (as its upload to
//     the provider packs it) against `gzip -9` on the same file. Goal: at
//     most 1.5 times gzip's time.
//
//   bench_exchange [copy|exchange]   (exit status 1 when a goal is missed)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "core/exchange/customer_batch.h"
#include "core/exchange/customer_exchange.h"
#include "kzcommon/stream.h"
#include "platform/file_io.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quillon;

using quillon::bench::Median;
using quillon::bench::MedianMs;

bool Run(std::vector<std::string> args, const char* out = "/dev/null") {
  return quillon::bench::RunQuiet(std::move(args), out);
}

void WriteTemplate(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string_view bytes = TemplateDatabase();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TCustInfo Customer(int group, int i) {
  TCustInfo c;
  c.GroupID = group;
  c.CustName = "客户" + std::to_string(i);
  c.PhoneNum = std::to_string(13800000000LL + i);
  c.CustGender = i % 2 ? "男" : "女";
  c.CustAddr = "北京市海淀区中关村大街" + std::to_string(i % 100) + "号";
  c.CustComp = "某某科技有限公司";
  c.CustEMail = "user" + std::to_string(i) + "@example.com";
  c.FieldValue1 = "VIP";
  return c;
}

bool BenchCopy(const fs::path& home, bench::Verdicts& verdicts) {
  const std::string base = (home / "copy-base.db").string();
  const std::string run = (home / "copy-run.db").string();
  WriteTemplate(base);
  std::string ids;
  {
    db::Connection db = db::Connection::Open(base, db::OpenMode::ReadWrite);
    db::Transaction t(db);
    InsertGroup(db, 1, 0, "来源");
    InsertGroup(db, 2, 0, "目标");
    for (int i = 0; i < 10000; ++i) {
      InsertCustomerUnchecked(db, Customer(1, i));
      ids += (i ? "," : "") + std::to_string(db.LastInsertRowId());
    }
    // Every tenth source customer is already in the target group.
    for (int i = 0; i < 10000; ++i) InsertCustomerUnchecked(db, Customer(2, i % 10 == 0 ? i : 100000 + i));
    t.Commit();
    db.ExecScript("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::string sources;
  for (int i = 0; i < 10000; ++i) sources += i ? ",1" : "1";

  auto fresh_copy = [&] {
    fs::remove(run + "-wal");
    fs::remove(run + "-shm");
    fs::copy_file(base, run, fs::copy_options::overwrite_existing);
  };
  const std::string ids_file = (home / "ids.txt").string(), sources_file = (home / "sources.txt").string();
  platform::WriteFileBytes(ids_file, ids);
  platform::WriteFileBytes(sources_file, sources);
  bool ok = true;
  fresh_copy();
  ok = bench::RunSelf({"--copy", run, ids_file, sources_file}) && ok;
  {
    db::Connection db = db::Connection::Open(run, db::OpenMode::ReadWrite);
    db::Statement st = db.Prepare("select count(*) from t_PhoneList where GroupID = 2");
    st.Step();
    if (st.Int(0) != 19000) {
      std::fprintf(stderr, "the copy left %lld customers in the target group\n", static_cast<long long>(st.Int(0)));
      ok = false;
    }
  }
  const std::string sql =
      "PRAGMA journal_mode=WAL; INSERT INTO t_phonelist (id, groupid, cust_name, phonenum, cust_gender, cust_tel,"
      " cust_addr, cust_homeadd, cust_birth, cust_remark, cust_email, cust_comp, cust_certi_id, send_birth,"
      " Field_Value1, Field_Value2, Field_Value3, Field_Value4, Field_Value5)"
      " SELECT null, 2, s.cust_name, s.phonenum, s.cust_gender, s.cust_tel, s.cust_addr, s.cust_homeadd,"
      " cast(s.cust_birth as varchar(50)), s.cust_remark, s.cust_email, s.cust_comp, s.cust_certi_id,"
      " case when s.send_birth = '-1' or lower(s.send_birth) = 'true' then 'True' else 'False' end,"
      " s.Field_Value1, s.Field_Value2, s.Field_Value3, s.Field_Value4, s.Field_Value5"
      " FROM t_phonelist s WHERE s.groupid = 1 AND NOT EXISTS (SELECT 1 FROM t_phonelist t WHERE t.groupid = 2"
      " AND t.cust_name = trim(s.cust_name) AND t.phonenum = trim(s.phonenum))";
  // The same statement after building an index on the name and number:
  // the plan a careful user would write.
  const std::string indexed_sql =
      "BEGIN; CREATE INDEX bench_pair ON t_phonelist (groupid, cust_name, phonenum); " + sql.substr(sql.find("INSERT")) +
      "; DROP INDEX bench_pair; COMMIT;";
  bool shell_ok = true;
  const auto timing = bench::InterleavedMedianMs(
      5, fresh_copy, [&] { ok = bench::RunSelf({"--copy", run, ids_file, sources_file}) && ok; },
      [&] { shell_ok = Run({"sqlite3", run, "PRAGMA journal_mode=WAL", indexed_sql}) && shell_ok; });
  if (!shell_ok) {
    std::fprintf(stderr, "the sqlite3 shell failed\n");
    return false;
  }
  verdicts.Holds("the copy left 19000 customers in the target group", ok);
  verdicts.TimeRatio("copy 10000 into a group of 10000, 10% there (a process)", timing.ours_ms,
                     "sqlite3 shell, INSERT ... SELECT with a (group, name, number) index (a process)",
                     timing.yardstick_ms, 3.0);
  return ok;
}

bool BenchExchange(const fs::path& home, bench::Verdicts& verdicts) {
  TDataM source((home / "up").string() + "/", home.string() + "/");
  source.ExtractDbTemplate();
  source.OpenDatabase(source.ASQLite3DB(), TDataM::kUserDbName, false);
  {
    db::Connection& db = source.ASQLite3DB();
    db::Transaction t(db);
    for (int g = 1; g <= 20; ++g) InsertGroup(db, g, 0, "分组" + std::to_string(g));
    for (int i = 0; i < 200000; ++i) InsertCustomerUnchecked(db, Customer(1 + i % 20, i));
    t.Commit();
  }
  const std::string image = DatabaseImage(source.ASQLite3DB());
  const double mb = static_cast<double>(image.size()) / (1024.0 * 1024.0);

  const std::string file = (home / "image.db").string();
  {
    std::ofstream out(file, std::ios::binary);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
  }
  std::printf("database of 200000 customers: %.1f MB\n", mb);
  bool ok = true;
  const auto timing = bench::InterleavedMedianMs(
      5, [] {}, [&] { ok = bench::RunSelf({"--compress", file}) && ok; },
      [&] { ok = Run({"gzip", "-9", "-c", file}) && ok; });
  verdicts.Holds("the database compressed (ours and gzip -9)", ok);
  verdicts.TimeRatio("compress the database as its upload does (a process)", timing.ours_ms, "gzip -9 (a process)",
                     timing.yardstick_ms, 1.5);
  return ok;
}


// The child's sides: the copy as the customer page runs it, and the
// compression of a file as the upload packs it, written to standard output.
int Child(int argc, char** argv) {
  const std::string mode = argv[1];
  if (mode == "--copy" && argc == 5) {
    db::Connection db = db::Connection::Open(argv[2], db::OpenMode::ReadWrite);
    std::atomic<bool> stop{false};
    const std::string ids = platform::ReadFileBytes(argv[3]).value_or("");
    const std::string sources = platform::ReadFileBytes(argv[4]).value_or("");
    return CopyMoveCustomers(db, {TBatchMode::Copy, 2, ids, sources}, stop) ? 0 : 1;
  }
  if (mode == "--compress" && argc == 3) {
    const std::string packed = kz::Compress(platform::ReadFileBytes(argv[2]).value_or(""));
    return std::fwrite(packed.data(), 1, packed.size(), stdout) == packed.size() ? 0 : 1;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]).starts_with("--")) return Child(argc, argv);
  // "copy" or "exchange" runs one half; nothing runs both.
  const std::string only = argc > 1 ? argv[1] : "";
  bench::Verdicts verdicts;
  std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const fs::path home = pattern;
  bool ok = true;
  if (only.empty() || only == "copy") ok = BenchCopy(home, verdicts) && ok;
  if (only.empty() || only == "exchange") ok = BenchExchange(home, verdicts) && ok;
  fs::remove_all(home);
  return ok ? verdicts.ExitStatus() : 2;
}
