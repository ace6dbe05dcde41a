// bench_blacklist: the address book's blacklist panel on a long list.
//
// 1. Filtering 100000 named entries through the panel's filter box, until
//    the list shows the result, against `grep -F` over the same lines in a
//    file, process start included. Goal: at most 2 times grep's time.
// 2. Naming a query answer of 100000 numbers against 200000 customers (one
//    pass over t_PhoneList on a connection of its own), against the sqlite3
//    shell's work on `select PhoneNum, Cust_Name from t_PhoneList order by
//    id` into /dev/null (support/sqlite_yardstick.h). Goal: at most 3 times.
// 3. The longest window-thread stall while that answer is named and shown
//    in the real panel on the offscreen platform. Goal: kStallGoalMs.
// Figures are medians of 5 interleaved runs.
//
//   bench_blacklist     (exit status 1 when a goal is missed)
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/customers/cust_black_list_panel.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "gui/qt_dispatcher.h"
#include "support/bench_home.h"
#include "support/bench_support.h"
#include "support/sqlite_yardstick.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRuns = 5;
constexpr int kCustomers = 200000;
constexpr int kListed = 100000;
constexpr const char* kFilter = "客户1234";

std::string Number(int n) { return std::to_string(13000000000LL + n); }

}  // namespace

int main(int argc, char** argv) {
  quillon::bench::UseOffscreenPlatform();
  QApplication application(argc, argv);

  quillon::bench::BenchHome home;
  if (!home.OpenTemplateDb()) return 2;
  quillon::TDataM& data = home.Data();
  {
    quillon::db::Connection& db = data.ASQLite3DB();
    quillon::db::Transaction t(db);
    quillon::InsertGroup(db, 1, 0, "客户");
    quillon::TCustomerInserter inserter(db);
    quillon::TCustInfo customer;
    customer.GroupID = 1;
    // Every other customer's number is on the list: the pass reads the
    // whole table.
    for (int i = 0; i < kCustomers; ++i) {
      customer.PhoneNum = Number(i);
      customer.CustName = "客户" + std::to_string(i);
      inserter.Insert(customer);
    }
    t.Commit();
    db.Checkpoint();
  }
  std::vector<std::string> answer;
  answer.reserve(kListed);
  for (int i = 0; i < kListed; ++i) answer.push_back(Number(i * 2));

  quillon::QtDispatcher dispatcher;
  quillon::TCustBlackListEnv env;
  env.Data = &data;
  env.WindowThread = &dispatcher;
  env.StartRequest = [](const std::string&, const std::string&) {};
  quillon::TCustBlackListPanel panel(std::move(env), {});
  panel.resize(320, 600);
  panel.show();
  quillon::bench::WaitInEventLoop([&] { return panel.isVisible(); }, 5000);

  // 3. The answer named and shown, with the probe running.
  quillon::bench::WindowStallProbe probe;
  double longest_stall = 0;
  bool shown = true;
  const double shown_ms = quillon::bench::MedianMs(
      kRuns, [] {},
      [&] {
        probe.Start();
        panel.Query();
        panel.Controller().Queried(answer);
        shown = quillon::bench::WaitInEventLoop(
                    [&] { return !panel.Controller().Busy() && panel.ListNum->isEnabled(); }, 60000) &&
                shown && panel.ListNum->model()->rowCount() == kListed;
        probe.Stop();
        longest_stall = std::max(longest_stall, probe.LongestMs());
      });
  const std::string named_example =
      panel.Controller().Full().size() > 1 ? panel.Controller().Full().Items()[1].CustName : "";

  // 1. The filter, against grep -F over the same lines.
  const fs::path lines_file = home / "entries.txt";
  {
    std::ofstream out(lines_file, std::ios::binary);
    for (const quillon::TCustAddInfo& e : panel.Controller().Full().Items()) out << e.PhoneNum << ' ' << e.CustName << '\n';
  }
  bool grep_ok = true;
  std::size_t filtered = 0;
  const auto filter = quillon::bench::InterleavedMedianMs(
      kRuns, [&] { panel.edtCsutFilter->clear(); },
      [&] {
        panel.edtCsutFilter->setText(QString::fromUtf8(kFilter));
        panel.ListNum->viewport()->repaint();
        filtered = panel.Controller().Displayed().size();
      },
      [&] { grep_ok = quillon::bench::RunQuiet({"grep", "-F", kFilter, lines_file.string()}) && grep_ok; });

  // 2. Naming, against the shell's select.
  const std::string db_path = home.DbFile();
  std::size_t named = 0;
  long shell_rows = 0;
  const auto naming = quillon::bench::InterleavedMedianMs(
      kRuns, [] {},
      [&] {
        quillon::db::Connection db = data.OpenWorkerConnection();
        const std::vector<std::string> names = quillon::CustomerNamesOf(db, answer);
        named = static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const std::string& n) {
          return !n.empty();
        }));
      },
      [&] {
        shell_rows = quillon::bench::SqliteShellSelect(db_path, "select PhoneNum, Cust_Name from t_PhoneList order by id");
      });

  quillon::bench::Verdicts verdicts;
  verdicts.Holds("the panel showed " + std::to_string(kListed) + " named entries (the second: " + named_example + ")",
                 shown && named_example == "客户2");
  verdicts.Holds("the filter kept " + std::to_string(filtered) + " entries and grep ran", filtered > 0 && grep_ok);
  verdicts.Holds("every number of the answer named, the shell read every row",
                 named == static_cast<std::size_t>(kListed) && shell_rows == kCustomers);
  verdicts.TimeRatio("filtering " + std::to_string(kListed) + " named entries until shown", filter.ours_ms,
                     "grep -F over the same lines (a process)", filter.yardstick_ms, 2.0);
  verdicts.TimeRatio("naming " + std::to_string(kListed) + " numbers against " + std::to_string(kCustomers) +
                         " customers",
                     naming.ours_ms, "sqlite3 shell select of the same rows", naming.yardstick_ms, 3.0);
  std::printf("answer named and shown in the panel: %.2f ms\n", shown_ms);
  verdicts.AtMost("longest window-thread stall while the answer was named and shown", longest_stall,
                  quillon::bench::kStallGoalMs, "ms");
  return verdicts.ExitStatus();
}
