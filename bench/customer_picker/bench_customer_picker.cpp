// bench_customer_picker: the customer picker loading a group of 100000
// customers and "选择全部" (the window built, the query run, every row
// read into the picker and its list, then every row ticked). Yardstick:
// the sqlite3 shell's work on the same select, in this process (rows
// printed to /dev/null). Goal: at most 3 times the yardstick. Each time is
// the median of 5 runs, ours and the yardstick's in turns. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
//   bench_customer_picker     (exit status 1 when a goal is missed)
#include <stdlib.h>

#include <QApplication>

#include <filesystem>
#include <string>

#include "core/db/data_module.h"
#include "pages/sms_cust_select_dialog.h"
#include "support/bench_home.h"
#include "support/bench_support.h"
#include "support/sqlite_yardstick.h"

namespace {

namespace fs = std::filesystem;
constexpr double kMaxRatio = 3.0;
constexpr int kRuns = quillon::bench::kMinRuns;
constexpr int kCustomers = 100000;
constexpr int kGroup = 7;

const char kSelect[] =
    "select ID, GroupID, Cust_Name, PhoneNum, Cust_addr, Cust_Tel, Cust_Comp, Cust_Birth, Cust_EMail, "
    "Cust_Certi_ID from t_PhoneList where GroupID = ? order by ID";

}  // namespace

int main(int argc, char** argv) {
  quillon::bench::UseOffscreenPlatform();
  QApplication app(argc, argv);

  quillon::bench::BenchHome home;
  int status = 0;
  {
    quillon::TDataM& data = home.Data();
    if (!home.OpenTemplateDb()) return 2;
    auto& db = data.ASQLite3DB();
    {
      quillon::db::Transaction tx(db);
      auto insert = db.Prepare(
          "insert into t_PhoneList (GroupID, Cust_Name, PhoneNum, Cust_addr, Cust_Comp) values (?, ?, ?, ?, ?)");
      for (int i = 0; i < kCustomers; ++i) {
        insert.BindAll({kGroup, "客户" + std::to_string(i), std::to_string(13000000000LL + i), "北京市朝阳区",
                        "某某公司"});
        insert.Execute();
      }
      tx.Commit();
    }
    db.Checkpoint();

    int loaded = 0;
    std::string shell_sql = kSelect;
    shell_sql.replace(shell_sql.find('?'), 1, std::to_string(kGroup));
    const std::string db_file = home.DbFile();
    bool shell_ok = true;
    const quillon::bench::MedianPair times = quillon::bench::InterleavedMedianMs(
        kRuns, [] {},
        [&] {
          quillon::TfrmSmsCustSelect dialog(data, {kSelect, {kGroup}}, "大客户");
          dialog.Load();
          dialog.SelectAll();
          loaded = dialog.Rows().TickedCount();
        },
        [&] { shell_ok = quillon::bench::SqliteShellSelect(db_file, shell_sql) == kCustomers && shell_ok; });
    quillon::bench::Verdicts verdicts;
    verdicts.Holds("the picker ticked every customer, the yardstick read them all", loaded == kCustomers && shell_ok);
    verdicts.TimeRatio("picker: load 100000 customers and tick them all", times.ours_ms,
                       "sqlite3 shell's same select, in process", times.yardstick_ms, kMaxRatio);
    status = verdicts.ExitStatus();
  }
  return status;
}
