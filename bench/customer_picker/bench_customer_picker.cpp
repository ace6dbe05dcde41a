// bench_customer_picker: the customer picker loading a group of 100000
// customers and "选择全部" (the window built, the query run, every row
// read into the picker and its list, then every row ticked). Against it,
// the sqlite3 shell runs the same select on the same database, its rows
// written to /dev/null. Each time is the median of 3 runs, all in this
// run; the shell's time includes starting the process. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
//   bench_customer_picker     (exit status 1 when the ratio is above 3)
#include <stdlib.h>

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/db/data_module.h"
#include "pages/sms_cust_select_dialog.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
constexpr double kMaxRatio = 3.0;
constexpr int kRuns = 3;
constexpr int kCustomers = 100000;
constexpr int kGroup = 7;

const char kSelect[] =
    "select ID, GroupID, Cust_Name, PhoneNum, Cust_addr, Cust_Tel, Cust_Comp, Cust_Birth, Cust_EMail, "
    "Cust_Certi_ID from t_PhoneList where GroupID = ? order by ID";

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);

  std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const fs::path home = pattern;
  const std::string user = (home / "user").string() + "/";
  int status = 0;
  {
    quillon::TDataM data(user, home.string() + "/");
    if (!data.ExtractDbTemplate() || !data.OpenDatabase(data.ASQLite3DB(), quillon::TDataM::kUserDbName, false))
      return 2;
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
    const double picker = quillon::bench::MedianMs(kRuns, [] {}, [&] {
      quillon::TfrmSmsCustSelect dialog(data, {kSelect, {kGroup}}, "大客户");
      dialog.Load();
      dialog.SelectAll();
      loaded = dialog.Rows().TickedCount();
    });
    if (loaded != kCustomers) {
      std::fprintf(stderr, "the picker ticked %d rows, not %d\n", loaded, kCustomers);
      status = 2;
    }

    std::string shell_sql = kSelect;
    shell_sql.replace(shell_sql.find('?'), 1, std::to_string(kGroup));
    bool shell_ok = true;
    const double shell = quillon::bench::MedianMs(kRuns, [] {}, [&] {
      shell_ok = quillon::bench::RunSqliteShell(user + quillon::TDataM::kUserDbName, shell_sql) && shell_ok;
    });
    if (!shell_ok) {
      std::fprintf(stderr, "the sqlite3 shell failed\n");
      status = 2;
    }
    const double ratio = picker / shell;
    std::printf("picker: load %d customers and tick them all: %8.2f ms\n", kCustomers, picker);
    std::printf("sqlite3 shell, the same select:               %8.2f ms\n", shell);
    std::printf("ratio %.2f %s\n", ratio, ratio <= kMaxRatio ? "(ok)" : "(ABOVE 3)");
    if (status == 0 && ratio > kMaxRatio) status = 1;
  }
  fs::remove_all(home);
  return status;
}
