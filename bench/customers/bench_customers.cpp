// bench_customers: the group tree on a large address book (2000 groups in
// four levels, 200000 customers, 100000 of them in one group), against the
// sqlite3 shell's work on the same selects and the same file (the database
// opened, every row printed to /dev/null: bench/support/sqlite_yardstick.h).
// Both sides run in this process and open the database afresh, so that
// neither pays for starting a program (the model's would pay for loading
// Qt); the times are medians of 5 interleaved runs. Goal: at most 2 times
// the shell's time.
//
//   bench_customers     (exit status 1 when a goal is missed)
#include <unistd.h>

#include <QGuiApplication>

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
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "support/bench_support.h"
#include "support/customers_fixture.h"
#include "support/sqlite_yardstick.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kMaxRatio = 2.0;
constexpr int kRuns = 5;

// The index of the group with this id.
QModelIndex FindGroup(const quillon::TGroupTreeModel& model, const QModelIndex& parent, const std::string& id) {
  for (int r = 0; r < model.rowCount(parent); ++r) {
    const QModelIndex child = model.index(r, 0, parent);
    if (model.Node(child)->Data.ID == id) return child;
    if (QModelIndex hit = FindGroup(model, child, id); hit.isValid()) return hit;
  }
  return {};
}

// Our side: the group tree loaded into a model, and with `group` the
// group's customers loaded on its first expand. True when they arrived.
bool LoadModel(const std::string& path, const std::string& group) {
  auto db = quillon::db::Connection::Open(path, quillon::db::OpenMode::ReadOnly);
  quillon::TGroupTreeModel model;
  model.LoadGroupTree(db, true);
  if (group.empty()) return model.rowCount(model.RootIndex()) > 0;
  const QModelIndex index = FindGroup(model, model.RootIndex(), group);
  if (!index.isValid()) return false;
  model.fetchMore(index);
  return model.Node(index)->Children.size() == 100000;
}

}  // namespace

int main(int argc, char** argv) {
  // The model draws its icons: it lives in a window program.
  quillon::bench::UseOffscreenPlatform();
  QGuiApplication application(argc, argv);

  const quillon::platform::TempDir home("quillon-bench");
  const std::string path = (home / "quillon.db").string();
  if (!quillon::platform::WriteFileBytes(path, quillon::TemplateDatabase())) return 2;

  quillon::bench::Verdicts verdicts;
  {
    auto db = quillon::db::Connection::Open(path, quillon::db::OpenMode::ReadWrite);

    const auto setup_start = Clock::now();
    const quillon::bench::CustomersFixture fixture = quillon::bench::BuildCustomersFixture(db);
    const int groups = fixture.Groups;
    const int big = fixture.BigGroup;
    std::printf("fixture: %d groups, 200000 customers (100000 in group %d), built in %.1f s\n", groups, big,
                std::chrono::duration<double>(Clock::now() - setup_start).count());

    std::string customers_sql = quillon::kGroupCustomersSql;
    customers_sql.replace(customers_sql.find('?'), 1, std::to_string(big));
    const std::string tree_sql = "select * from t_PhoneListGroup order by Parent_id, id";
    bool shell_ok = true, ours_ok = true;
    const auto fetch = quillon::bench::InterleavedMedianMs(
        kRuns, [] {}, [&] { ours_ok = LoadModel(path, std::to_string(big)) && ours_ok; },
        [&] {
          shell_ok = quillon::bench::SqliteShellSelect(path, tree_sql) == groups &&
                     quillon::bench::SqliteShellSelect(path, customers_sql) == 100000 && shell_ok;
        });
    const auto tree = quillon::bench::InterleavedMedianMs(
        kRuns, [] {}, [&] { ours_ok = LoadModel(path, "") && ours_ok; },
        [&] { shell_ok = quillon::bench::SqliteShellSelect(path, tree_sql) == groups && shell_ok; });
    if (!shell_ok) {
      std::fprintf(stderr, "the sqlite3 shell failed\n");
      return 2;
    }
    verdicts.Holds("the model loaded the tree and the 100000 customers of the big group", ours_ok);
    verdicts.TimeRatio("group tree, then 100000 customers of one group into the model", fetch.ours_ms,
                       "sqlite3 shell's same two selects, in process", fetch.yardstick_ms, kMaxRatio);
    verdicts.TimeRatio("LoadGroupTree of 2000 groups into the model", tree.ours_ms,
                       "sqlite3 shell's same select, in process", tree.yardstick_ms, kMaxRatio);
  }
  return verdicts.ExitStatus();
}
