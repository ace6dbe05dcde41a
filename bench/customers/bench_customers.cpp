// bench_customers: the group tree on a large address book (2000 groups in
// four levels, 200000 customers, 100000 of them in one group). Yardstick:
// the sqlite3 shell's work on the same select, in this process (rows
// printed to /dev/null). Goal: each within twice the yardstick. Each time
// is the median of 5 runs, ours and the yardstick's in turns.
//
//   bench_customers     (exit status 1 when a goal is missed)
#include <unistd.h>

#include <QApplication>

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
#include "gui/group_tree_model.h"
#include "support/bench_support.h"
#include "support/sqlite_yardstick.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kMaxRatio = 2.0;
constexpr int kRuns = quillon::bench::kMinRuns;

// The index of the group with this id.
QModelIndex FindGroup(const quillon::TGroupTreeModel& model, const QModelIndex& parent, const std::string& id) {
  for (int r = 0; r < model.rowCount(parent); ++r) {
    const QModelIndex child = model.index(r, 0, parent);
    if (model.Node(child)->Data.ID == id) return child;
    if (QModelIndex hit = FindGroup(model, child, id); hit.isValid()) return hit;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  const fs::path home = pattern;
  const std::string path = (home / "quillon.db").string();
  {
    std::ofstream out(path, std::ios::binary);
    const std::string_view bytes = quillon::TemplateDatabase();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  bool ok = true;
  {
    auto db = quillon::db::Connection::Open(path, quillon::db::OpenMode::ReadWrite);

    // 5 top groups, each with 7 below, down to the fourth level: 2000.
    const auto setup_start = Clock::now();
    std::vector<int> level, next;
    int id = 0;
    {
      quillon::db::Transaction t(db);
      for (int i = 0; i < 5; ++i) {
        ++id;
        quillon::InsertGroup(db, id, 0, "区域" + std::to_string(id));
        level.push_back(id);
      }
      for (int depth = 2; depth <= 4; ++depth) {
        next.clear();
        for (int parent : level) {
          for (int i = 0; i < 7; ++i) {
            ++id;
            quillon::InsertGroup(db, id, parent, "分组" + std::to_string(id));
            next.push_back(id);
          }
        }
        level.swap(next);
      }
      t.Commit();
    }
    const int groups = id;
    const int big = level[level.size() / 2];  // a group of the fourth level

    quillon::TCustInfo c;
    c.CustGender = "女";
    c.CustAddr = "北京市海淀区中关村大街1号";
    c.CustComp = "某某科技有限公司";
    {
      quillon::db::Transaction t(db);
      for (int i = 0; i < 200000; ++i) {
        // The other half spread over every other group.
        const int other = 1 + i % (groups - 1);
        c.GroupID = i < 100000 ? big : other < big ? other : other + 1;
        c.CustName = "客户" + std::to_string(i);
        c.PhoneNum = std::to_string(13800000000LL + i);
        quillon::InsertCustomerUnchecked(db, c);
      }
      t.Commit();
    }
    db.Checkpoint();
    std::printf("fixture: %d groups, 200000 customers (100000 in group %d), built in %.1f s\n", groups, big,
                std::chrono::duration<double>(Clock::now() - setup_start).count());

    // The big group's customers, loaded into the model on first expand.
    std::unique_ptr<quillon::TGroupTreeModel> model;
    QModelIndex big_index;
    std::size_t loaded = 0;
    std::string customers_sql = quillon::kGroupCustomersSql;
    customers_sql.replace(customers_sql.find('?'), 1, std::to_string(big));
    bool shell_ok = true;
    auto shell = [&](const std::string& sql, long rows) {
      shell_ok = quillon::bench::SqliteShellSelect(path, sql) == rows && shell_ok;
    };
    const quillon::bench::MedianPair fetch = quillon::bench::InterleavedMedianMs(
        kRuns,
        [&] {
          model = std::make_unique<quillon::TGroupTreeModel>();
          model->LoadGroupTree(db, true);
          big_index = FindGroup(*model, model->RootIndex(), std::to_string(big));
        },
        [&] {
          model->fetchMore(big_index);
          loaded = model->Node(big_index)->Children.size();
        },
        [&] { shell(customers_sql, 100000); });

    // The 2000 groups into a model that already shows a tree.
    const quillon::bench::MedianPair tree = quillon::bench::InterleavedMedianMs(
        kRuns, [] {}, [&] { model->LoadGroupTree(db, true); },
        [&] { shell("select * from t_PhoneListGroup order by Parent_id, id", groups); });

    quillon::bench::Verdicts verdicts;
    verdicts.Holds("the big group loaded all its customers, the yardstick read every row",
                   loaded == 100000 && shell_ok);
    verdicts.TimeRatio("100000 customers of one group into the model", fetch.ours_ms,
                       "sqlite3 shell's same select, in process", fetch.yardstick_ms, kMaxRatio);
    verdicts.TimeRatio("LoadGroupTree of 2000 groups, model included", tree.ours_ms,
                       "sqlite3 shell's same select, in process", tree.yardstick_ms, kMaxRatio);
    ok = verdicts.ExitStatus() == 0;
  }
  fs::remove_all(home);
  return ok ? 0 : 1;
}
