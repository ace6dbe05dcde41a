// bench_exchange:
//  1. CopyMoveCustomers copies 10000 customers into a group that already
//     holds 10000, 1000 of them with the same name and number; the sqlite3
//     shell runs the equivalent INSERT ... SELECT ... WHERE NOT EXISTS on a
//     copy of the same database. Goal: at most 3 times the shell's time
//     (which includes starting the shell, as a user running it would see).
//  2. A database of 200000 customers uploaded to and downloaded from the
//     provider simulator on loopback, in MB/s of the database; the
//     compression alone against `gzip -9` on the same file. Goal: at most
//     1.5 times gzip's time.
// Each time is the median of 5 runs (3 for the large database and for the
// shell's slow plan), all in this run.
//
//   bench_exchange [copy|exchange]   (exit status 1 when a ratio is above its goal)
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
#include "tools/provider_sim/simulator.h"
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

bool Report(const char* what, double ours, double yardstick, const char* yardstick_name, double goal) {
  const double ratio = ours / yardstick;
  std::printf("%-46s %9.2f ms   %s %9.2f ms   ratio %.2f %s\n", what, ours, yardstick_name, yardstick, ratio,
              ratio <= goal ? "(ok)" : "(ABOVE GOAL)");
  return ratio <= goal;
}

bool BenchCopy(const fs::path& home) {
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
  bool ok = true;
  const double ours = MedianMs(5, fresh_copy, [&] {
    db::Connection db = db::Connection::Open(run, db::OpenMode::ReadWrite);
    std::atomic<bool> stop{false};
    ok = CopyMoveCustomers(db, {TBatchMode::Copy, 2, ids, sources}, stop) && ok;
  });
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
  bool shell_ok = true;
  const double shell = MedianMs(3, fresh_copy, [&] { shell_ok = Run({"sqlite3", run, sql}) && shell_ok; });
  // SQLite plans that NOT EXISTS as a scan of the table for every row (no
  // index on the name and number); the same statement after building one
  // is a stronger yardstick, printed beside it for comparison.
  const std::string indexed_sql =
      "BEGIN; CREATE INDEX bench_pair ON t_phonelist (groupid, cust_name, phonenum); " + sql.substr(sql.find("INSERT")) +
      "; DROP INDEX bench_pair; COMMIT;";
  const double indexed =
      MedianMs(5, fresh_copy, [&] { shell_ok = Run({"sqlite3", run, "PRAGMA journal_mode=WAL", indexed_sql}) && shell_ok; });
  if (!shell_ok) {
    std::fprintf(stderr, "the sqlite3 shell failed\n");
    return false;
  }
  ok = Report("copy 10000 into a group of 10000 (10% there)", ours, shell, "sqlite3 shell", 3.0) && ok;
  std::printf("%-46s %9.2f ms   sqlite3 shell %9.2f ms   ratio %.2f (for comparison)\n",
              "the same, shell with a (name, number) index", ours, indexed, ours / indexed);
  return ok;
}

bool BenchExchange(const fs::path& home) {
  sim::ProviderSimulator simulator;
  simulator.Start();
  const TServerSettings settings = simulator.Settings();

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

  TExchangeOptions options;
  bool ok = true;
  std::string error;
  const double up = MedianMs(3, [] {}, [&] {
    ok = UploadCustomerDb(source, settings, "bench.example", "U1", options, &error) && ok;
  });
  const std::size_t compressed = simulator.DirectoryData("bench.example", "U1").value_or("").size();
  TDataM target((home / "down").string() + "/", home.string() + "/");
  target.ExtractDbTemplate();
  target.OpenDatabase(target.ASQLite3DB(), TDataM::kUserDbName, false);
  const double down = MedianMs(3, [] {}, [&] {
    ok = DownloadCustomerDb(target, settings, "bench.example", "U1", options, &error) && ok;
  });
  if (!ok) {
    std::fprintf(stderr, "the exchange failed: %s\n", error.c_str());
    return false;
  }
  std::printf("database of 200000 customers: %.1f MB, %.1f MB compressed\n", mb,
              static_cast<double>(compressed) / (1024.0 * 1024.0));
  std::printf("%-46s %9.2f ms   %.1f MB/s\n", "upload (copy, compress, send)", up, mb / (up / 1000.0));
  std::printf("%-46s %9.2f ms   %.1f MB/s\n", "download (fetch, inflate, check, replace)", down,
              mb / (down / 1000.0));

  const std::string file = (home / "image.db").string();
  {
    std::ofstream out(file, std::ios::binary);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
  }
  std::size_t size = 0;
  const double ours = MedianMs(3, [] {}, [&] { size = kz::Compress(image).size(); });
  bool gzip_ok = true;
  const double gzip = MedianMs(3, [] {}, [&] { gzip_ok = Run({"gzip", "-9", "-c", file}) && gzip_ok; });
  if (!gzip_ok || size == 0) {
    std::fprintf(stderr, "gzip failed\n");
    return false;
  }
  return Report("compress the database (zlib level 9)", ours, gzip, "gzip -9", 1.5);
}

}  // namespace

int main(int argc, char** argv) {
  // "copy" or "exchange" runs one half; nothing runs both.
  const std::string only = argc > 1 ? argv[1] : "";
  std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const fs::path home = pattern;
  bool ok = true;
  if (only.empty() || only == "copy") ok = BenchCopy(home) && ok;
  if (only.empty() || only == "exchange") ok = BenchExchange(home) && ok;
  fs::remove_all(home);
  return ok ? 0 : 1;
}
