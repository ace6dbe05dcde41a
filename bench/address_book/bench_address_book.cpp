// bench_address_book: the address book page through its real window on the
// offscreen platform, over the large address book of the customer benches
// (2000 groups in four levels, 200000 customers, 100000 in one group):
//   1. open: the page made and its first load done;
//   2. the 100000-customer group selected, until its last row is in the
//      grid and the footer counts it, against the sqlite3 shell's work on
//      the same select (bench/support/sqlite_yardstick.h), at most 3 times;
//   3. scrolling: 50 jumps of the scroll bar and 100 page-downs, each
//      painted;
//   4. a search by part of a number over every customer, against the
//      shell's same select, at most 3 times;
//   5. the root selected (all 200000 rows), peak memory under 300 MB;
//   6. every customer of the 100000-customer group moved by the menu into
//      an empty group, until the grid of the emptied group is shown, against
//      the shell's one update of the same rows on a copy of the database, at
//      most 5 times.
// During each step the window thread's longest stall stays within 100 ms.
// Times and stalls are medians of 5 runs.
//
//   bench_address_book     (exit status 1 when a goal is missed)
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/customers/sms_cust.h"
#include "app/customers/sms_cust_page.h"
#include "app/customers/sms_cust_page_moves.h"
#include "core/config/app_context.h"
#include "core/db/customer_store.h"
#include "core/db/group_tree.h"
#include "core/db/data_module.h"
#include "gui/group_tree_model.h"
#include "gui/qt_dispatcher.h"
#include "gui/query_rows_model.h"
#include "support/bench_home.h"
#include "support/bench_support.h"
#include "support/customers_fixture.h"
#include "support/sqlite_yardstick.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
using std::chrono::duration;
using std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr double kMaxRatio = 3.0;
constexpr double kMaxPeakMB = 300.0;
constexpr double kMaxMoveRatio = 5.0;

double MsSince(steady_clock::time_point start) {
  return duration<double, std::milli>(steady_clock::now() - start).count();
}

// The statement with its values written in, as one would type it into the
// shell (the values here are numbers and plain text).
std::string Inline(const TCustStatement& st) { return bench::InlineValues(st.Sql, st.Values); }

struct Step {
  std::vector<double> ours, yardstick, stalls;
};

}  // namespace

int main(int argc, char** argv) {
  bench::UseOffscreenPlatform();
  QApplication app(argc, argv);

  bench::BenchHome home;
  bench::Verdicts verdicts;
  bool ok = true;
  {
    TDataM& data = home.Data();
    if (!home.StartDatabases()) return 2;
    const auto setup_start = steady_clock::now();
    const bench::CustomersFixture fixture = bench::BuildCustomersFixture(data.ASQLite3DB());
    std::printf("fixture: %d groups, %d customers (100000 in group %d), built in %.1f s\n", fixture.Groups,
                fixture.Customers, fixture.BigGroup, bench::SecondsSince(setup_start));
    const std::string db_file = home.DbFile();
    // The empty group the move step moves the big group's customers into.
    const int move_target = fixture.Groups + 1;
    if (!InsertGroup(data.ASQLite3DB(), move_target, 0, "搬入")) return 2;

    AppContext context;
    QtDispatcher window;
    TCustSearch search{"", "012345", false};
    auto make_page = [&] {
      TfrmSmsCust::Services s;
      s.Data = &data;
      s.Context = &context;
      s.MsgBox = [](const std::string&, int, int) { return 1; };
      s.AskSearch = [&search] { return std::optional<TCustSearch>(search); };
      s.BlackList.Data = &data;
      s.BlackList.WindowThread = &window;
      s.BlackList.StartRequest = [](const std::string&, const std::string&) {};
      s.BlackList.Login = [] { return T3GInfo{}; };
      auto page = std::make_unique<TfrmSmsCust>(std::move(s), window);
      page->resize(980, 600);
      page->show();
      return page;
    };
    bench::WindowStallProbe probe;
    std::unique_ptr<TfrmSmsCust> page;
    auto idle = [&] { return page && !page->TimerCustLoad->isActive() && !page->Loading(); };

    // 1. Open.
    Step open;
    for (int run = 0; run < kRuns; ++run) {
      page.reset();
      QApplication::processEvents();
      const auto start = steady_clock::now();
      bool step_ok = true;
      open.stalls.push_back(bench::StallOf(
          probe,
          [&] {
            page = make_page();
            page->ShowPage(true);
          },
          [&] { return idle() && page->Groups().RootIndex().isValid(); }, step_ok));
      open.ours.push_back(MsSince(start));
      ok = step_ok && ok;
    }
    verdicts.Holds("1. open: the tree of " + std::to_string(fixture.Groups) + " groups and the first group shown",
                   page->SelectedGroup() == 1 && page->Rows().RowCount() > 0);
    std::printf("1. open, page made until its first load is done: %.2f ms\n", bench::Median(open.ours));
    verdicts.AtMost("   longest window stall", bench::Median(open.stalls), bench::kStallGoalMs, "ms");

    // 2. The big group.
    const std::string big_sql = Inline(GridStatement(fixture.BigGroup));
    const QString footer = QStringLiteral("客户数：100000");
    Step select;
    long shell_rows = 0;
    for (int run = 0; run < kRuns; ++run) {
      page->SelectGroupById(1);
      ok = bench::WaitInEventLoop(idle) && ok;
      QApplication::processEvents();
      const auto start = steady_clock::now();
      bool step_ok = true;
      select.stalls.push_back(bench::StallOf(
          probe, [&] { page->SelectGroupById(fixture.BigGroup); },
          [&] { return idle() && page->Rows().RowCount() == 100000 && page->lbFooter->text() == footer; },
          step_ok));
      page->cxGrid->viewport()->repaint();
      select.ours.push_back(MsSince(start));
      ok = step_ok && ok;
      const auto shell = steady_clock::now();
      shell_rows = bench::SqliteShellSelect(db_file, big_sql);
      select.yardstick.push_back(MsSince(shell));
    }
    verdicts.Holds("2. the grid holds the shell's " + std::to_string(shell_rows) + " rows",
                   shell_rows == page->Rows().RowCount());
    verdicts.TimeRatio("2. the 100000-customer group selected until the footer counts it", bench::Median(select.ours),
                       "sqlite3 shell's same select, in process", bench::Median(select.yardstick), kMaxRatio);
    verdicts.AtMost("   longest window stall", bench::Median(select.stalls), bench::kStallGoalMs, "ms");

    // 3. Scrolling through the big group.
    Step scroll;
    QScrollBar* bar = page->cxGrid->verticalScrollBar();
    for (int run = 0; run < kRuns; ++run) {
      bar->setValue(0);
      page->cxGrid->setCurrentIndex(page->cxGrid->model()->index(0, 1));
      page->cxGrid->setFocus();
      QApplication::processEvents();
      const auto start = steady_clock::now();
      bool step_ok = true;
      scroll.stalls.push_back(bench::StallOf(
          probe,
          [&] {
            for (int jump = 0; jump < 50; ++jump) {
              bar->setValue(bar->maximum() * ((jump * 37) % 50) / 49);
              page->cxGrid->viewport()->repaint();
              QApplication::processEvents();
            }
            bar->setValue(0);
            for (int i = 0; i < 100; ++i) {
              QTest::keyClick(page->cxGrid, Qt::Key_PageDown);
              page->cxGrid->viewport()->repaint();
              QApplication::processEvents();
            }
          },
          [] { return true; }, step_ok));
      scroll.ours.push_back(MsSince(start));
      ok = step_ok && bar->value() > 0 && ok;
    }
    std::printf("3. 50 scroll-bar jumps and 100 page-downs, each painted: %.2f ms\n", bench::Median(scroll.ours));
    verdicts.AtMost("   longest window stall", bench::Median(scroll.stalls), bench::kStallGoalMs, "ms");

    // 4. A search by part of a number over every customer.
    const std::string search_sql = Inline(SearchStatement(search));
    Step find;
    long found = 0;
    for (int run = 0; run < kRuns; ++run) {
      page->SelectGroupById(1);
      ok = bench::WaitInEventLoop(idle) && ok;
      QApplication::processEvents();
      const auto start = steady_clock::now();
      bool step_ok = true;
      find.stalls.push_back(bench::StallOf(
          probe, [&] { page->Search(); }, [&] { return idle() && page->Controller().SearchMode(); }, step_ok));
      page->cxGrid->viewport()->repaint();
      find.ours.push_back(MsSince(start));
      ok = step_ok && ok;
      const auto shell = steady_clock::now();
      found = bench::SqliteShellSelect(db_file, search_sql);
      find.yardstick.push_back(MsSince(shell));
    }
    verdicts.Holds("4. the search finds the shell's " + std::to_string(found) + " customers",
                   found > 0 && found == page->Rows().RowCount());
    verdicts.TimeRatio("4. search by part of a number over 200000 customers", bench::Median(find.ours),
                       "sqlite3 shell's same select, in process", bench::Median(find.yardstick), kMaxRatio);
    verdicts.AtMost("   longest window stall", bench::Median(find.stalls), bench::kStallGoalMs, "ms");

    // 5. The root: every customer.
    Step root;
    for (int run = 0; run < kRuns; ++run) {
      page->SelectGroupById(1);
      ok = bench::WaitInEventLoop(idle) && ok;
      QApplication::processEvents();
      const auto start = steady_clock::now();
      bool step_ok = true;
      root.stalls.push_back(bench::StallOf(
          probe, [&] { page->SelectGroupById(0); },
          [&] { return idle() && page->Rows().RowCount() == fixture.Customers; }, step_ok));
      page->cxGrid->viewport()->repaint();
      root.ours.push_back(MsSince(start));
      ok = step_ok && ok;
    }
    std::printf("5. the root selected until its 200000 rows are in: %.2f ms\n", bench::Median(root.ours));
    verdicts.AtMost("   longest window stall", bench::Median(root.stalls), bench::kStallGoalMs, "ms");
    verdicts.AtMost("   peak memory of the process", bench::PeakMB(), kMaxPeakMB, "MB");

    // 6. The big group's customers moved by the menu into an empty group.
    const std::string move_sql = "update t_PhoneList set GroupID = " + std::to_string(move_target) +
                                 " where GroupID = " + std::to_string(fixture.BigGroup);
    const std::string back_sql = "update t_PhoneList set GroupID = " + std::to_string(fixture.BigGroup) +
                                 " where GroupID = " + std::to_string(move_target);
    const std::string copy_file = (home / "copy.db").string();
    page->Moves().ChooseGroup = [&] { return std::optional<std::pair<int, std::string>>({move_target, "搬入"}); };
    Step move;
    long moved = 0, shell_moved = 0;
    for (int run = 0; run < kRuns; ++run) {
      page->SelectGroupById(fixture.BigGroup);
      ok = bench::WaitInEventLoop([&] { return idle() && page->Rows().RowCount() == 100000; }) && ok;
      page->cxGrid->selectAll();
      QApplication::processEvents();
      const auto start = steady_clock::now();
      bool step_ok = true;
      move.stalls.push_back(bench::StallOf(
          probe, [&] { page->Moves().MoveOrCopy(false); },
          [&] { return idle() && !page->BatchRunning() && page->Rows().RowCount() == 0; }, step_ok));
      page->cxGrid->viewport()->repaint();
      move.ours.push_back(MsSince(start));
      ok = step_ok && ok;
      moved = CountGroupCustomers(data.ASQLite3DB(), move_target);

      // The shell on a copy of the database as it was before the move.
      data.ASQLite3DB().Execute(back_sql);
      data.ASQLite3DB().ExecScript("PRAGMA wal_checkpoint(TRUNCATE)");
      fs::copy_file(db_file, copy_file, fs::copy_options::overwrite_existing);
      const auto shell = steady_clock::now();
      shell_moved = bench::SqliteShellExec(copy_file, move_sql);
      move.yardstick.push_back(MsSince(shell));
      fs::remove(copy_file);
    }
    verdicts.Holds("6. the move took all " + std::to_string(moved) + " customers, as the shell's update did",
                   moved == 100000 && shell_moved == 100000);
    verdicts.TimeRatio("6. the 100000-customer group moved by the menu until its empty grid shows",
                       bench::Median(move.ours), "sqlite3 shell's one update on a copy, in process",
                       bench::Median(move.yardstick), kMaxMoveRatio);
    verdicts.AtMost("   longest window stall", bench::Median(move.stalls), bench::kStallGoalMs, "ms");

    verdicts.Holds("every step ended", ok);
    page.reset();
  }
  return verdicts.ExitStatus();
}
