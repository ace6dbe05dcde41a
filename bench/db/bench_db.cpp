// Insert throughput of the SQLite wrapper on a real user database: 100000
// send-log rows and 100000 customers, each batch in one transaction through
// one prepared statement with bound values. Target: 200000 rows/s or more.
//
//   bench_db [rows]     (exit status 1 when a batch stays below the target)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/db/data_module.h"
#include "core/db/user_files.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTargetRowsPerSecond = 200000;

template <class Insert>
double Measure(quillon::db::Connection& db, const char* what, int rows, Insert insert) {
  auto start = Clock::now();
  {
    quillon::db::Transaction t(db);
    for (int i = 0; i < rows; ++i) insert(i);
    t.Commit();
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double rate = rows / seconds;
  std::printf("%-22s %7d rows in %7.3f s = %9.0f rows/s %s\n", what, rows, seconds, rate,
              rate >= kTargetRowsPerSecond ? "(ok)" : "(BELOW TARGET)");
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  fs::path home = pattern;

  double slowest;
  {
    quillon::TDataM dm(home.string() + "/Data/bench/", home.string() + "/");
    dm.ExtractDbTemplate();
    if (!dm.OpenDatabase(dm.ASQLite3DB(), quillon::TDataM::kUserDbName, false) || !dm.CheckCreateTables() ||
        !dm.UpgradeSendTables()) {
      std::fprintf(stderr, "cannot set up the user database\n");
      return 2;
    }
    auto& db = dm.ASQLite3DB();

    auto log = db.Prepare(
        "INSERT INTO v_SMS_SendNew (MsgID, TaskID, TaskFile, GroupID, Content, SendURL, SendTime, SchTime, sms_type,"
        " SendMobiles, SuccMobiles, FailMobiles, UndealtMobiles, SendAgainMobiles, IsSend, FailFile)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const std::string content = "尊敬的客户，您好！您订购的商品已经发货，预计2至3天送达，请注意查收。";
    double send_rate = Measure(db, "send log (v_SMS_SendNew)", rows, [&](int i) {
      char id[33];
      std::snprintf(id, sizeof id, "%032x", i);
      log.BindAll({id, "5f1c0d2e9a3b4c7d8e6f0a1b2c3d4e5f", "/tmp/task.send", "", content, "",
                   "2026-12-14 10:00:00", "", "1", 100, 98, 2, 0, 0, 1, ""});
      log.Execute();
    });

    auto customer = db.Prepare(
        "INSERT INTO t_phonelist (id, groupid, cust_name, phonenum, cust_gender, cust_tel, cust_addr, cust_homeadd,"
        " cust_birth, cust_remark, cust_email, cust_comp, cust_certi_id, send_birth, Field_Value1, Field_Value2,"
        " Field_Value3, Field_Value4, Field_Value5) VALUES (null, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    double customer_rate = Measure(db, "customers (t_PhoneList)", rows, [&](int i) {
      std::string number = std::to_string(13800000000LL + i);
      customer.BindAll({1 + i % 50, "客户" + std::to_string(i), number, i % 2 ? "男" : "女", "010-12345678",
                        "北京市朝阳区建国路88号", "", "1980-01-01", "O'Neil \"VIP\"", "a@example.com", "示例公司",
                        "", "-1", "", "", "", "", ""});
      customer.Execute();
    });
    slowest = std::min(send_rate, customer_rate);
  }

  // The send-list file of a personalised send of the same size: written
  // once, then read back whole for the history's description.
  {
    std::vector<quillon::TSendListEntry> entries;
    for (int i = 0; i < rows; ++i) {
      entries.push_back({std::to_string(13800000000LL + i), "客户" + std::to_string(i),
                         "您好，这是第" + std::to_string(i) + "条消息\r\n谢谢", i % 3 ? "" : "2026-12-15 09:00:00"});
    }
    std::string path = home.string() + "/Data/bench/sms/list.lst";
    auto start = Clock::now();
    bool written = quillon::WriteSendListFile(path, entries);
    auto mid = Clock::now();
    std::string text = quillon::DescribeUnsentItems(path);
    auto end = Clock::now();
    std::printf("send-list file          %7d entries: write %.3f s, describe %.3f s (%s, %zu bytes)\n", rows,
                std::chrono::duration<double>(mid - start).count(), std::chrono::duration<double>(end - mid).count(),
                written ? "ok" : "FAILED", text.size());
  }
  fs::remove_all(home);
  return slowest >= kTargetRowsPerSecond ? 0 : 1;
}
