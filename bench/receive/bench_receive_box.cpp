// bench_receive_box: the receive page "客户互动", driven through the real
// window on the offscreen platform, over a user database of 20 boxes, one
// of which holds 100000 received messages of SMS length.
//
//  1. Choosing that box in the tree until the last of its rows is in the
//     grid's model and the count line under the grid shows 100000.
//     Yardstick: the sqlite3 shell's run of the same select into
//     /dev/null, in this process. Goal: at most 3 times the yardstick.
//  2. Scrolling the loaded grid: 50 jumps of the scroll bar spread across
//     all the rows, then 100 page-downs, each painted before the next.
//
// For both steps the longest stall of the window thread (bench/support/
// window_stall.h) is printed against its goal of 100 ms, and the peak
// memory of the process at the end. Every figure is the median of 5 runs,
// ours and the yardstick's in turns.
//
//   bench_receive_box     (exit status 1 when a goal is missed)
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/receive/sms_receive_page.h"
#include "core/db/data_module.h"
#include "gui/qt_dispatcher.h"
#include "support/bench_home.h"
#include "support/bench_support.h"
#include "support/sqlite_yardstick.h"
#include "support/window_stall.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
constexpr int kRuns = bench::kMinRuns;
constexpr int kBoxes = 20;
constexpr int kBigBox = 7;
constexpr int kMessages = 100000;
constexpr int kJumps = 50;
constexpr int kPageDowns = 100;
constexpr double kMaxRatio = 3.0;
constexpr double kMaxPeakMB = 300;

// A text of SMS length: 70 characters.
std::string Content(int i) {
  return "尊敬的客户您好，您的订单" + std::to_string(100000 + i) +
         "已发货，请注意查收。如有疑问请回复本短信，我们将尽快为您处理，谢谢！周末全场八折，欢迎光临。";
}

}  // namespace

int main(int argc, char** argv) {
  bench::UseOffscreenPlatform();
  QApplication app(argc, argv);

  bench::BenchHome home;
  bench::Verdicts verdicts;
  bool ok = true;
  {
    TDataM& data = home.Data();
    if (!home.OpenTemplateDb()) return 2;
    auto& db = data.ASQLite3DB();
    {
      db::Transaction tx(db);
      db.ExecScript("delete from sms_box; delete from sms_receive; delete from sms_send;");
      auto box = db.Prepare(
          "insert into sms_box(id, parent_id, box_name, readonly, img_index, sel_index, table_name) "
          "values(?, ?, ?, 'False', 67, 66, ?)");
      for (int b = 1; b <= kBoxes; ++b) {
        // Boxes 11 and up lie below one of boxes 1 to 10; every fifth keeps
        // sent messages.
        box.BindAll({b, b > 10 ? b - 10 : 0, "信箱" + std::to_string(b), b % 5 == 0 ? "sms_send" : "sms_receive"});
        box.Execute();
      }
      auto message = db.Prepare(
          "insert into sms_receive(box_id, sender, receive_time, content, readed, SendAddi, area, phone_type) "
          "values(?, ?, ?, ?, 'False', '客户', '北京', '移动')");
      for (int i = 0; i < kMessages; ++i) {
        message.BindAll({kBigBox, std::to_string(13800000000LL + i),
                         "2024-05-" + std::to_string(10 + i % 20) + " 09:30:00", Content(i)});
        message.Execute();
      }
      tx.Commit();
    }
    db.Checkpoint();
    const std::string db_file = home.DbFile();

    QtDispatcher window;
    TSmsReceive::Services services;
    services.Db = [&data] { return &data.ASQLite3DB(); };
    TfrmSmsReceive page(std::move(services), [&data] { return data.OpenWorkerConnection(); }, window);
    page.resize(1000, 700);
    page.show();
    QApplication::processEvents();
    QTreeWidgetItem* root = page.TVRecv->topLevelItem(0);
    QTreeWidgetItem* big = page.FindBox(kBigBox);
    if (!root || !big) return 2;
    bench::WindowStallProbe probe;
    const QString all = QString::number(kMessages);

    // 1. The big box chosen, from the root (an empty grid) each time.
    std::vector<double> choose_stalls;
    bool counted = true;
    const bench::MedianPair choose = bench::InterleavedMedianMs(
        kRuns,
        [&] {
          page.TVRecv->setCurrentItem(root);
          ok = bench::WaitInEventLoop([&] { return !page.RecvModel->IsLoading(); }) && ok;
          QApplication::processEvents();
        },
        [&] {
          probe.Start();
          page.TVRecv->setCurrentItem(big);
          ok = bench::WaitInEventLoop([&] {
                 return page.RecvModel->RowCount() == kMessages && page.lblRecvCount->text() == all;
               }) && ok;
          QApplication::processEvents();
          probe.Stop();
          choose_stalls.push_back(probe.LongestMs());
          counted = counted && !page.RecvModel->IsLoading() && page.GridRecv->model()->rowCount() == kMessages;
        },
        [&] {
          ok = bench::SqliteShellSelect(db_file, "select * from sms_receive where box_id = " +
                                                     std::to_string(kBigBox)) == kMessages &&
               ok;
        });

    // 2. Scrolling the loaded grid, each step painted before the next one
    // and the window's events served between the steps.
    page.TVRecv->setCurrentItem(big);
    ok = bench::WaitInEventLoop([&] { return page.RecvModel->RowCount() == kMessages; }) && ok;
    QApplication::processEvents();
    QScrollBar* bar = page.GridRecv->verticalScrollBar();
    std::vector<double> scroll_ms, scroll_stalls;
    bool reached_end = true;
    for (int run = 0; run < kRuns; ++run) {
      bar->setValue(0);
      page.GridRecv->setCurrentIndex(page.GridRecv->model()->index(0, 0));
      page.GridRecv->setFocus();
      QApplication::processEvents();
      probe.Start();
      const auto start = std::chrono::steady_clock::now();
      for (int jump = 0; jump < kJumps; ++jump) {
        bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * jump / (kJumps - 1)));
        page.GridRecv->viewport()->repaint();
        QApplication::processEvents();
      }
      reached_end = reached_end && bar->value() == bar->maximum();
      bar->setValue(0);
      page.GridRecv->setCurrentIndex(page.GridRecv->model()->index(0, 0));
      for (int key = 0; key < kPageDowns; ++key) {
        QTest::keyClick(page.GridRecv, Qt::Key_PageDown);
        page.GridRecv->viewport()->repaint();
        QApplication::processEvents();
      }
      scroll_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      probe.Stop();
      scroll_stalls.push_back(probe.LongestMs());
      reached_end = reached_end && page.GridRecv->currentIndex().row() > 0;
    }

    verdicts.Holds("every step ended, and the yardstick read all the rows", ok);
    verdicts.Holds("the grid held all 100000 rows and the count line showed them", counted);
    verdicts.Holds("the jumps reached the last row and the page-downs moved", reached_end);
    verdicts.TimeRatio("choose a box of 100000 messages until all are in the grid and counted", choose.ours_ms,
                       "sqlite3 shell's select of them into /dev/null, in process", choose.yardstick_ms,
                       kMaxRatio);
    verdicts.AtMost("  longest window stall meanwhile", bench::Median(choose_stalls), bench::kStallGoalMs, "ms");
    verdicts.AtMost("scroll the grid: 50 jumps across 100000 rows, then 100 page-downs, each painted; ms a step",
                    bench::Median(scroll_ms) / (kJumps + kPageDowns), bench::kStallGoalMs, "ms");
    verdicts.AtMost("  longest window stall meanwhile", bench::Median(scroll_stalls), bench::kStallGoalMs, "ms");
    verdicts.AtMost("peak memory", bench::PeakMB(), kMaxPeakMB, "MB");
  }
  return verdicts.ExitStatus();
}
