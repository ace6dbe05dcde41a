// bench_birthday: the birthday page's search of a 180-day range among
// 100000 customers (the select run, every row read into the page's list)
// and the preview of 10000 ticked rows (a greeting with four labels and a
// signature per row, counted and dated) after the same search. Against
// both, the sqlite3 shell runs the same select with the same values on the
// same database, its rows written to /dev/null
// (bench/support/sqlite_yardstick.h). Both sides run in this process and
// open the database afresh, so that neither pays for starting a program;
// medians of 5 interleaved runs. Goals:
// the search within 2 times the shell's time, search and preview within 5.
// Then the real page on the offscreen platform: from the click on "搜  索"
// until the grid has painted the rows found, the longest stall of the
// window thread (bench/support/window_stall.h), the median of 5 runs
// against the goal of 100 ms.
//
//   bench_birthday     (exit status 1 when a goal is missed)
#include <stdlib.h>

#include <QApplication>
#include <QDateEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/db/data_module.h"
#include "core/ui/dispatcher.h"
#include "gui/qt_dispatcher.h"
#include "pages/cust_birth_controller.h"
#include "pages/cust_birth_page.h"
#include "quiet_views.h"
#include "support/bench_home.h"
#include "support/bench_support.h"
#include "support/sqlite_yardstick.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
constexpr double kMaxSearchRatio = 2.0;
constexpr double kMaxPreviewRatio = 5.0;
constexpr int kRuns = 5;
constexpr int kCustomers = 100000;
constexpr std::size_t kTicked = 10000;

using QuietView = quillon::testing::QuietBirthView;

// The select as the shell takes it: each "?n" replaced by its quoted value.
std::string ShellSql(const quillon::TBirthQuery& q) {
  std::string sql = q.Sql;
  for (std::size_t i = q.Values.size(); i-- > 0;) {
    const std::string mark = "?" + std::to_string(i + 1);
    const std::string value = "'" + q.Values[i].text() + "'";
    for (std::size_t at; (at = sql.find(mark)) != std::string::npos;) sql.replace(at, mark.size(), value);
  }
  return sql;
}

const quillon::TLocalTime kToday{2026, 6, 1, 9, 0, 0};
constexpr year_month_day kBegin = 2026y / June / 1;
constexpr year_month_day kEnd{sys_days{kBegin} + days{quillon::kBirthMaxSpanDays}};

// The birthday page's controller over the database file, after its search
// of 180 days from kToday among all groups (on a worker, as in the page).
struct SearchedPage {
  SearchedPage(quillon::db::Connection& db, const std::string& path)
      : controller(ServicesOver(db, path), dispatcher, view) {
    controller.Query(kBegin, kEnd, quillon::kBirthAllGroups);
    finished = dispatcher.RunUntil([this] { return !controller.Checking(); }, std::chrono::minutes(5));
  }
  static quillon::TCustBirthController::Services ServicesOver(quillon::db::Connection& db, const std::string& path) {
    quillon::TCustBirthController::Services services;
    services.Clock = [] { return kToday; };
    services.Db = [&db] { return &db; };
    services.OpenWorkerDb = [path] { return quillon::db::Connection::Open(path, quillon::db::OpenMode::ReadWrite); };
    return services;
  }
  quillon::QueueDispatcher dispatcher;
  QuietView view;
  quillon::TCustBirthController controller;
  bool finished = false;
};

// Our side: the page's search, and with `preview` the preview of the first
// kTicked rows found; 0 when both found what they must.
int SearchAndPreview(const std::string& path, bool preview) {
  auto db = quillon::db::Connection::Open(path, quillon::db::OpenMode::ReadWrite);
  SearchedPage page(db, path);
  const quillon::TCustBirthController& controller = page.controller;
  if (!page.finished || controller.Rows().size() < kTicked) return 1;
  if (!preview) return 0;
  std::vector<quillon::TBirthRow> rows = controller.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].IsChk = i < kTicked;
  quillon::TBirthPreviewInput input;
  input.Content = "尊敬的{客户名称}，{公司名称}祝您生日快乐！生日当天（{生日日期}）凭短信到店可领取礼品，咨询{电话号码}。";
  input.Mark = "华彩";
  input.Now = kToday;
  const auto prefixes = quillon::TOperatorPrefixes::Defaults();
  return quillon::BuildBirthPreview(rows, input, prefixes, controller.LastSearch()).size() == kTicked ? 0 : 1;
}

}  // namespace

// The page's search through its window: the longest stall of the window
// thread from the click until the grid has painted `found` rows, the
// median of kRuns; negative when a search did not end.
double WindowSearchStallMs(quillon::db::Connection& db, const std::string& path, std::size_t found) {
  quillon::QtDispatcher window;
  quillon::TCustBirthController::Services services = SearchedPage::ServicesOver(db, path);
  services.MsgBox = [](const std::string&, int, int) { return 1; };
  quillon::TFrmSMSCustBirth page(std::move(services), window);
  page.resize(1000, 620);
  page.show();
  bool ok = QTest::qWaitForWindowExposed(&page);
  auto idle = [&] { return !page.Controller().Checking(); };
  ok = quillon::bench::WaitInEventLoop(idle) && ok;
  page.DateBegin->setDate(QDate(2026, 6, 1));
  page.DateEnd->setDate(QDate(2026, 11, 28));
  quillon::bench::WindowStallProbe probe;
  std::vector<double> stalls;
  for (int run = 0; run < kRuns; ++run) {
    const double stall = quillon::bench::StallOf(
        probe, [&] { page.btnQuery->click(); },
        [&] {
          if (!idle() || page.GridModel->rowCount() != static_cast<int>(found)) return false;
          page.cxGrid->viewport()->repaint();
          return true;
        },
        ok);
    stalls.push_back(stall);
  }
  return ok ? quillon::bench::Median(stalls) : -1;
}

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
      for (int g = 1; g <= 20; ++g) {
        db.Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (?, 0, ?)",
                   {g, "分组" + std::to_string(g)});
      }
      auto insert = db.Prepare(
          "insert into t_PhoneList (GroupID, Cust_Name, PhoneNum, Cust_Birth, Cust_Comp, Cust_Tel, Cust_addr)"
          " values (?, ?, ?, ?, ?, ?, ?)");
      const sys_days first = sys_days{1960y / January / 1};
      for (int i = 0; i < kCustomers; ++i) {
        // Birthdays spread over every day of forty years.
        const year_month_day birth{first + days{(i * 7919) % 14610}};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(birth.year()),
                      static_cast<unsigned>(birth.month()), static_cast<unsigned>(birth.day()));
        insert.BindAll({1 + i % 20, "客户" + std::to_string(i), std::to_string(13800000000LL + i), std::string(text),
                        "某某商贸有限公司", "010-88886666", "北京市朝阳区"});
        insert.Execute();
      }
      tx.Commit();
    }
    db.Checkpoint();

    // The select as the page builds it, for the shell.
    const std::string db_path = home.DbFile();
    SearchedPage page(db, db_path);
    const quillon::TCustBirthController& controller = page.controller;
    const std::size_t found = controller.Rows().size();
    const std::string shell_sql = ShellSql(quillon::BuildBirthQuery(controller.LastSearch()));

    quillon::bench::Verdicts verdicts;
    bool ok = true, shell_ok = true;
    auto shell = [&] {
      shell_ok = quillon::bench::SqliteShellSelect(db_path, shell_sql) == static_cast<long>(found) && shell_ok;
    };
    const auto search = quillon::bench::InterleavedMedianMs(
        kRuns, [] {}, [&] { ok = SearchAndPreview(db_path, false) == 0 && ok; }, shell);
    const auto preview = quillon::bench::InterleavedMedianMs(
        kRuns, [] {}, [&] { ok = SearchAndPreview(db_path, true) == 0 && ok; }, shell);
    if (!shell_ok) {
      std::fprintf(stderr, "the sqlite3 shell's select failed or found another count of rows\n");
      status = 2;
    }
    std::printf("search: 180 days among %d customers, %zu found\n", kCustomers, found);
    verdicts.Holds("the search found at least " + std::to_string(kTicked) + " customers and the preview " +
                       std::to_string(kTicked) + " greetings",
                   ok && found >= kTicked);
    verdicts.TimeRatio("search", search.ours_ms, "sqlite3 shell's same select, in process",
                       search.yardstick_ms, kMaxSearchRatio);
    verdicts.TimeRatio("search and preview of " + std::to_string(kTicked) + " rows", preview.ours_ms,
                       "sqlite3 shell's same select, in process", preview.yardstick_ms, kMaxPreviewRatio);
    const double stall = WindowSearchStallMs(db, db_path, found);
    verdicts.Holds("the page's window showed the " + std::to_string(found) + " rows found", stall >= 0);
    verdicts.AtMost("the page's search: longest window-thread stall until the rows show", stall,
                    quillon::bench::kStallGoalMs, "ms");
    if (status == 0) status = verdicts.ExitStatus();
  }
  return status;
}
