// bench_customer_picker: the customer picker over an address book of 101000
// customers ("客户0" to "客户100999"), 100000 of them in one group.
//   1. loading that group and "选择全部" (the window built, the query run
//      on its worker, every row in the picker and its list, then every row
//      ticked). Yardstick: the sqlite3 shell's work on the same select, in
//      this process (rows printed to /dev/null). Goal: at most 3 times the
//      yardstick. Each time is the median of 5 runs, ours and the
//      yardstick's in turns.
//   2. the picker opened by the recipient list's customer search for
//      "客户9" (11111 customers) and for "客户" (every one), from its
//      making until its list has painted the last row: the longest stall of
//      the window thread (bench/support/window_stall.h), the median of 5
//      runs, against the goal of 100 ms.
//   3. in the picker of the search "客户", its rows all in: a mouse click
//      on the "姓名" header until the list shows the rows sorted by name,
//      then a second click until they show in the reverse order: the
//      longest stall of the window thread for each click, the median of 5
//      runs, against the goal of 100 ms.
//   4. in the picker of the search "客户", its rows all in and every one
//      ticked: a mouse click on "确定", the ticked customers handed to the
//      caller and the picker gone, as the send pages take them: the longest
//      stall of the window thread, the median of 5 runs, against the goal
//      of 100 ms.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
//   bench_customer_picker     (exit status 1 when a goal is missed)
#include <stdlib.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/db/data_module.h"
#include "gui/my_listview.h"
#include "pages/recipient_list.h"
#include "pages/sms_cust_select_dialog.h"
#include "support/bench_home.h"
#include "support/bench_support.h"
#include "support/sqlite_yardstick.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
constexpr double kMaxRatio = 3.0;
constexpr int kRuns = quillon::bench::kMinRuns;
constexpr int kCustomers = 101000;
constexpr int kGroupCustomers = 100000;
constexpr int kGroup = 7;

const char kSelect[] =
    "select ID, GroupID, Cust_Name, PhoneNum, Cust_addr, Cust_Tel, Cust_Comp, Cust_Birth, Cust_EMail, "
    "Cust_Certi_ID from t_PhoneList where GroupID = ? order by ID";

// The picker made and shown over `query` until its list has painted
// `expected` rows: the longest stall of the window thread, the median of
// kRuns; `ok` cleared when a load did not end with every row.
double OpenStallMs(quillon::TDataM& data, const quillon::TCustQuery& query, int expected, bool& ok) {
  quillon::bench::WindowStallProbe probe;
  std::vector<double> stalls;
  for (int run = 0; run < kRuns; ++run) {
    std::unique_ptr<quillon::TfrmSmsCustSelect> dialog;
    stalls.push_back(quillon::bench::StallOf(
        probe,
        [&] {
          dialog = std::make_unique<quillon::TfrmSmsCustSelect>(data, query, QStringLiteral("所有客户"));
          dialog->show();
        },
        [&] {
          if (dialog->Loading()) return false;
          dialog->lstView->scrollToBottom();
          dialog->lstView->viewport()->repaint();
          return true;
        },
        ok));
    ok = ok && dialog->Rows().Count() == expected;
    dialog.reset();
  }
  return quillon::bench::Median(stalls);
}

// The names the list shows in column 1, from row `first` on, at most `count`.
std::vector<std::string> ShownNames(const quillon::TMyListview& list, int first, int count) {
  std::vector<std::string> names;
  const QAbstractItemModel* model = list.model();
  for (int r = first; r < std::min(model->rowCount(), first + count); ++r) {
    names.push_back(model->index(r, 1).data().toString().toStdString());
  }
  return names;
}

// A mouse click on the header of `column`, as a user gives it.
void ClickHeader(quillon::TMyListview& list, int column) {
  QHeaderView* header = list.header();
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

struct SortStalls {
  double ascending_ms = 0;
  double descending_ms = 0;
};

// In the picker over `query`, its rows all in, two clicks on the "姓名"
// header: the longest stall of the window thread from each click until the
// list has painted the rows in the click's order (`names`, the names the
// query returns), the medians of kRuns. `ok` cleared when a click did not
// end in its order.
SortStalls SortStallMs(quillon::TDataM& data, const quillon::TCustQuery& query, std::vector<std::string> names,
                       bool& ok) {
  // The names hold no ASCII letter, so the list's order is their code
  // points' order, which UTF-8 bytes keep.
  std::sort(names.begin(), names.end());
  const std::vector<std::string> ascending = names;
  std::reverse(names.begin(), names.end());
  const std::vector<std::string> descending = names;
  const int total = static_cast<int>(ascending.size());
  // Looked at from the window thread while the probe runs: a few rows at
  // the top, the middle and the bottom, which no other order shares.
  const auto shows = [total](const quillon::TMyListview& list, const std::vector<std::string>& order) {
    for (int first : {0, total / 2, total - 3}) {
      const std::vector<std::string> want(order.begin() + first, order.begin() + std::min(total, first + 3));
      if (ShownNames(list, first, 3) != want) return false;
    }
    return true;
  };
  quillon::bench::WindowStallProbe probe;
  std::vector<double> up, down;
  for (int run = 0; run < kRuns; ++run) {
    quillon::TfrmSmsCustSelect dialog(data, query, QStringLiteral("所有客户"));
    dialog.show();
    ok = quillon::bench::WaitInEventLoop([&] { return !dialog.Loading(); }) && ok;
    QCoreApplication::processEvents();
    quillon::TMyListview& list = *dialog.lstView;
    for (auto [order, into] : {std::pair{&ascending, &up}, std::pair{&descending, &down}}) {
      into->push_back(quillon::bench::StallOf(
          probe, [&] { ClickHeader(list, 1); },
          [&] {
            if (!shows(list, *order)) return false;
            list.viewport()->repaint();
            return true;
          },
          ok));
      ok = ok && ShownNames(list, 0, total) == *order;
    }
  }
  return {quillon::bench::Median(up), quillon::bench::Median(down)};
}

// In the picker over `query`, its rows all in and every one ticked, a
// click on "确定", then what its callers do: the ticked customers taken and
// the picker gone. The longest stall of the window thread, the median of
// kRuns; `ok` cleared when the customers taken were not `expected`.
double OkStallMs(quillon::TDataM& data, const quillon::TCustQuery& query, int expected, bool& ok) {
  quillon::bench::WindowStallProbe probe;
  std::vector<double> stalls;
  for (int run = 0; run < kRuns; ++run) {
    auto dialog = std::make_unique<quillon::TfrmSmsCustSelect>(data, query, QStringLiteral("所有客户"));
    dialog->show();
    ok = quillon::bench::WaitInEventLoop([&] { return !dialog->Loading(); }) && ok;
    dialog->SelectAll();
    QCoreApplication::processEvents();
    std::vector<quillon::TSMSSelectData> taken;
    stalls.push_back(quillon::bench::StallOf(
        probe,
        [&] {
          QTest::mouseClick(dialog->btnCustSend, Qt::LeftButton);
          taken = dialog->Selected();
          dialog.reset();
        },
        [] { return true; }, ok));
    ok = ok && static_cast<int>(taken.size()) == expected;
  }
  return quillon::bench::Median(stalls);
}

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
        insert.BindAll({i < kGroupCustomers ? kGroup : kGroup + 1, "客户" + std::to_string(i),
                        std::to_string(13000000000LL + i), "北京市朝阳区", "某某公司"});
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
    bool ok = true;
    const quillon::bench::MedianPair times = quillon::bench::InterleavedMedianMs(
        kRuns, [] {},
        [&] {
          quillon::TfrmSmsCustSelect dialog(data, {kSelect, {kGroup}}, "大客户");
          dialog.Load();
          ok = quillon::bench::WaitInEventLoop([&] { return !dialog.Loading(); }) && ok;
          dialog.SelectAll();
          loaded = dialog.Rows().TickedCount();
        },
        [&] { shell_ok = quillon::bench::SqliteShellSelect(db_file, shell_sql) == kGroupCustomers && shell_ok; });
    quillon::bench::Verdicts verdicts;
    verdicts.Holds("the picker ticked every customer of the group, the yardstick read them all",
                   ok && loaded == kGroupCustomers && shell_ok);
    verdicts.TimeRatio("picker: load 100000 customers and tick them all", times.ours_ms,
                       "sqlite3 shell's same select, in process", times.yardstick_ms, kMaxRatio);

    struct Search {
      const char* text;
      int found;
    };
    for (const Search& s : {Search{"客户9", 11111}, Search{"客户", kCustomers}}) {
      bool shown = true;
      const double stall = OpenStallMs(data, quillon::CustomerSearchQuery(s.text), s.found, shown);
      const std::string what = std::string("the picker of the search \"") + s.text + "\" (" +
                               std::to_string(s.found) + " customers)";
      verdicts.Holds(what + " listed every customer found", shown);
      verdicts.AtMost(what + ": longest window-thread stall until the last row shows", stall,
                      quillon::bench::kStallGoalMs, "ms");
    }

    std::vector<std::string> names;
    for (int i = 0; i < kCustomers; ++i) names.push_back("客户" + std::to_string(i));
    bool sorted = true;
    const SortStalls sort = SortStallMs(data, quillon::CustomerSearchQuery("客户"), std::move(names), sorted);
    const std::string what = "the picker of the search \"客户\" (" + std::to_string(kCustomers) + " customers)";
    verdicts.Holds(what + " showed the rows by name after a click on \"姓名\", reversed after a second", sorted);
    verdicts.AtMost(what + ": longest window-thread stall of a click on \"姓名\" until the rows show by name",
                    sort.ascending_ms, quillon::bench::kStallGoalMs, "ms");
    verdicts.AtMost(what + ": longest window-thread stall of a second click until they show reversed",
                    sort.descending_ms, quillon::bench::kStallGoalMs, "ms");

    bool taken = true;
    const double ok_stall = OkStallMs(data, quillon::CustomerSearchQuery("客户"), kCustomers, taken);
    verdicts.Holds(what + ", every one ticked, handed every customer over at \"确定\"", taken);
    verdicts.AtMost(what + ": longest window-thread stall of \"确定\" until the caller holds the ticked customers",
                    ok_stall, quillon::bench::kStallGoalMs, "ms");
    status = verdicts.ExitStatus();
  }
  return status;
}
