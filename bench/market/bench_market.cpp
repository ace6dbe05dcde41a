// bench_market: the data market's selection window ("数据营销 － 搜索结果")
// driven through the real window on the offscreen platform against the
// provider simulator on loopback, over a catalogue of 5000 contacts (100
// pages). Figures: the longest stall of the window thread while the first
// page of a search loads, while further pages load (the next-page button),
// and while the numbers of 1000 rows are fetched; each the median of 5
// runs, against the goal of 100 ms.
//
//   bench_market     (exit status 1 when a goal is missed)
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <chrono>
#include <string>
#include <vector>

#include "core/config/strings.h"
#include "core/send/send_env.h"
#include "gui/qt_dispatcher.h"
#include "pages/data_market_select.h"
#include "send_test_support.h"
#include "skin/skin_button.h"
#include "support/bench_support.h"
#include "support/window_stall.h"
#include "tools/provider_sim/simulator.h"

namespace {

using namespace quillon;
using namespace std::chrono_literals;
constexpr int kRows = 5000;
constexpr int kRuns = bench::kMinRuns;

// Each row's fields carry its own number, so no two rows are alike; the mobile is 13900000000 plus
// the row, e.g. row 1 gives 13900000001.
sim::TSimOptions Catalogue() {
  sim::TSimOptions options;
  for (int row = 1; row <= kRows; ++row) {
    const std::string n = std::to_string(row);
    options.MarketRows.push_back({{"id", n},
                                  {"name", "联系人" + n},
                                  {"comp", "某某餐饮有限公司" + n},
                                  {"addr", "北京市朝阳区建国路" + n + "号"},
                                  {"mobile", std::to_string(13900000000LL + row)},
                                  {"tel", "010-6" + n},
                                  {"fax", "010-8" + n}});
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is set before QApplication reads it; passing 0 as the overwrite flag
  // keeps any QT_QPA_PLATFORM already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  testing::UserFolder folder;
  sim::ProviderSimulator provider(Catalogue());
  provider.Start();
  const TSendEnv env = MakeSendEnv(sim::DemoLogin(folder.dir()), provider.Settings(), {5000ms, 30000ms});
  QtDispatcher window;
  bench::WindowStallProbe probe;
  bench::Verdicts verdicts;
  std::vector<double> first_stalls, page_stalls, fetch_stalls;
  bool ok = true;
  std::vector<std::string> boxes;
  // Each run builds a new market and dialog, so no page or number from an earlier run is reused;
  // the three stalls of each run are kept and only their medians are judged.
  for (int run = 0; run < kRuns; ++run) {
    auto market = std::make_unique<TSMSDataMarket>([env](std::stop_token stop) { return env.Bind(stop); }, "k3y!");
    // The message-box callback only records the text and answers 1; the final verdict requires
    // that no box appeared at all.
    TfrmuDataMarketSelect dialog(std::move(market), window, nullptr, [&boxes](const std::string& text, int, int) {
      boxes.push_back(text);
      return 1;
    });
    dialog.show();
    TMarketQuery query;
    query.AccessCode = provider.Settings().AccessCode;
    query.AccountID = "A1001";
    query.PageItems = kMarketPageItems;
    query.KeyWord = "餐饮";
    query.PageIndex = 1;
    query.Fields = "id,name,sex,tel,mobile,fax,email,comp,duty,addr,web,desc,prod,keys";
    // A page counts as shown once the dialog is idle, the table holds a full page and its first
    // cell is the expected id, which is how one page is told from the next.
    auto page_shown = [&](int first_row) {
      return !dialog.Busy() && dialog.lvData->model()->rowCount() == kMarketPageItems &&
             dialog.lvData->model()->index(0, 0).data().toInt() == first_row;
    };
    probe.Start();
    dialog.StartQuery(query);
    // The wait is called before `&& ok`, so it still runs after an earlier failure and every stall
    // is still measured.
    ok = bench::WaitInEventLoop([&] { return page_shown(1); }, 30000) && ok;
    // The probe stays running through one more pass of pending events after the condition holds,
    // so work queued with the page is measured too.
    QApplication::processEvents();
    probe.Stop();
    first_stalls.push_back(probe.LongestMs());

    probe.Start();
    // Five clicks for pages 2 to 6; page p should start at id (p - 1) * kMarketPageItems + 1.
    for (int page = 2; page <= 6; ++page) {
      dialog.wsbtnNext->Click();
      ok = bench::WaitInEventLoop([&] { return page_shown((page - 1) * kMarketPageItems + 1); }, 30000) && ok;
    }
    QApplication::processEvents();
    probe.Stop();
    page_stalls.push_back(probe.LongestMs());

    // The range is typed before the probe starts, so only the fetch itself is timed.
    dialog.edtStartNo->setText(QStringLiteral("1"));
    dialog.edtEndNo->setText(QStringLiteral("1000"));
    probe.Start();
    dialog.btnBrowse->click();
    ok = bench::WaitInEventLoop([&] { return !dialog.Busy(); }, 30000) && ok;
    QApplication::processEvents();
    probe.Stop();
    fetch_stalls.push_back(probe.LongestMs());
    // The run also fails unless the dialog was accepted and its numbers split into exactly 1000
    // lines.
    ok = ok && dialog.result() == QDialog::Accepted && SplitTextLines(dialog.Numbers()).size() == 1000;
  }
  verdicts.Holds("every page came, the numbers of the range came, nothing was refused", ok && boxes.empty());
  verdicts.AtMost("first page of a search: longest window stall", bench::Median(first_stalls), bench::kStallGoalMs,
                  "ms");
  verdicts.AtMost("five further pages: longest window stall", bench::Median(page_stalls), bench::kStallGoalMs, "ms");
  verdicts.AtMost("the numbers of 1000 rows: longest window stall", bench::Median(fetch_stalls), bench::kStallGoalMs,
                  "ms");
  return verdicts.ExitStatus();
}
